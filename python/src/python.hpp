#pragma once
// The CPython C API. Python.h may redefine feature macros of the C library, so
// every file of the module includes this header before any standard header.

#define PY_SSIZE_T_CLEAN
#include <Python.h>
