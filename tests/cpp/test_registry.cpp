/*
 * Checks the built-in ABIs reached through get_abi. Each known name yields an ABI whose typedef,
 * struct, action, table, variant and action-result counts match the table. Repeated lookups of one
 * name give the same object, and any other name fails with an error that quotes it.
 */
#include <gtest/gtest.h>

#include "abi/registry.hpp"

using yelv::abi::registry::get_abi;

TEST(Registry, EveryBuiltinAbiBuildsWithItsCounts) {
    const struct {
        const char* name;
        std::size_t typedefs, structs, actions, tables, variants, action_results;
    } cases[] = {
        {"eosio", 3, 149, 91, 36, 2, 11},
        {"eosio.token", 0, 10, 8, 2, 0, 0},
        {"core.vaulta", 0, 53, 44, 4, 0, 0},
        {"transaction", 3, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto abi = get_abi(c.name);
        ASSERT_TRUE(abi.has_value()) << c.name << ": " << yelv::full_error_message(abi.error());
        EXPECT_EQ((*abi)->typedefs().size(), c.typedefs) << c.name;
        EXPECT_EQ((*abi)->structs().size(), c.structs) << c.name;
        EXPECT_EQ((*abi)->actions().size(), c.actions) << c.name;
        EXPECT_EQ((*abi)->tables().size(), c.tables) << c.name;
        EXPECT_EQ((*abi)->variants().size(), c.variants) << c.name;
        EXPECT_EQ((*abi)->action_results().size(), c.action_results) << c.name;
    }
}

TEST(Registry, LookupsShareOneAbi) {
    auto first = get_abi("eosio");
    auto second = get_abi("eosio");
    ASSERT_TRUE(first.has_value() && second.has_value());
    // The raw pointers are compared, not the ABIs' contents, so equality shows that both lookups
    // share one instance.
    EXPECT_EQ(first->get(), second->get());
}

TEST(Registry, OnlyExactNamesAreFound) {
    // Near misses: a prefix, other letter case, the empty string and a trailing space. Lookup
    // neither trims nor folds case.
    for (const char* name : {"eosio.tok", "EOSIO", "", "eosio "}) {
        auto abi = get_abi(name);
        ASSERT_FALSE(abi.has_value()) << name;
        EXPECT_EQ(abi.error().message(), fmt::format("unknown ABI with name: '{}'", name));
    }
}
