/*
 * Checks the ABI texts built into the library. There are four, in a fixed registration order, and
 * each must equal its JSON source under src/abi/builtin. The transaction ABI must parse through
 * ABIDefinition::from_json into the expected types and structs.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include "abi/builtin.hpp"
#include "abi/definition.hpp"

using yelv::test::source_file;

TEST(BuiltinAbis, EmbeddedTextsAreTheSourceFilesInRegistrationOrder) {
    const auto texts = yelv::abi::builtin_abi_texts();
    ASSERT_EQ(texts.size(), 4u);
    const char* names[] = {"eosio", "eosio.token", "core.vaulta", "transaction"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].name, names[i]);
        EXPECT_EQ(texts[i].json, source_file("src/abi/builtin/" + std::string(names[i]) + ".json"));
    }
    // Both sides of the equality come from the same file, so only this fixed size pins the eosio
    // text itself.
    EXPECT_EQ(texts[0].json.size(), 135029u);
}

TEST(BuiltinAbis, TransactionAbiHoldsItsTypesAndStructs) {
    const auto text = yelv::abi::builtin_abi_texts()[3];
    auto definition = yelv::abi::definition::ABIDefinition::from_json(text.json);
    ASSERT_TRUE(definition.has_value()) << definition.error().message();
    EXPECT_EQ(definition->version, "eosio::abi/1.0");
    EXPECT_EQ(definition->types.size(), 3u);
    ASSERT_EQ(definition->structs.size(), 5u);
    EXPECT_TRUE(definition->actions.empty());
    // The transaction struct lists only its own three fields. The header's fields stay with its
    // base.
    EXPECT_EQ(definition->structs[4].debug(),
              "Struct { name: \"transaction\", base: \"transaction_header\", fields: [Field { name: "
              "\"context_free_actions\", type_: \"action[]\" }, Field { name: \"actions\", type_: \"action[]\" }, "
              "Field { name: \"transaction_extensions\", type_: \"extension[]\" }] }");
}
