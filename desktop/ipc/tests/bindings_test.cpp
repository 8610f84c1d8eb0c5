/*
 * Checks the interface description that api_bindings() builds: the named types collected, the
 * procedure signatures and the argument map. Describing a type with type_reference() enters it in
 * a TypeCollection under its identity and yields a reference, while a flattened definition goes in
 * whole and gets no entry of its own. The later tests use small collections of their own to check
 * a type that refers to itself and the depth limit on the flatten stack.
 */
#include "desktop_ipc/bindings.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace desktop_ipc {
namespace {

// The check for a placeholder does not end the loop, so the returned list is complete even when
// one entry has no definition. Names come out in the collection's own order, which the comparison
// below relies on.
std::vector<std::string> names(const TypeCollection& c) {
    std::vector<std::string> out;
    for (const auto& [identity, type] : c.types()) {
        EXPECT_TRUE(type.has_value()) << identity.name << " left as a placeholder";
        out.push_back(identity.name);
    }
    return out;
}

TEST(IpcBindings, TheProceduresReachEachNamedTypeOnceAndWindowModeOnlyInline) {
    Bindings bindings = api_bindings();
    const TypeCollection& types = bindings.types;
    EXPECT_EQ(names(types), (std::vector<std::string>{"JsonValue", "UnitConnectionProps", "VaduAddr",
                                                      "VaduConnectionProps", "VaduUnit", "WindowConfig"}));
    // Building the definitions has to leave no flatten entry behind.
    EXPECT_TRUE(types.flatten_stack.empty());

    const NamedType* config = types.find(window_config_type().identity);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->identity, (TypeIdentity{"WindowConfig", "vadu_studio_lib::ipc", 92, 1}));
    EXPECT_EQ(config->location.line, 92u);
    EXPECT_EQ(config->location.column, 1u);
    EXPECT_TRUE(config->docs.empty());
    EXPECT_FALSE(config->deprecated);
    const NamedType* addr = types.find(vadu_addr_type().identity);
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->identity, (TypeIdentity{"VaduAddr", "vadu_studio_lib::ipc", 9, 48}));

    // "mode" is the whole WindowMode definition, inline and flattened.
    const auto& record = std::get<Record>(config->definition.value);
    ASSERT_EQ(record.fields.size(), 4u);
    EXPECT_TRUE(record.fields[0].flatten);
    // Builds the definition afresh in the same collection, which is why bindings is not const
    // here; the count of 6 further down also shows that this added no entry.
    EXPECT_EQ(record.fields[0].type, define_window_mode(bindings.types));
    EXPECT_EQ(record.fields[3].name, "allowUnreleased");

    // Describing WindowConfig again finds it and enters nothing.
    const auto before = config->definition;
    // before is a copy, so the last comparison would notice a definition that was rebuilt
    // differently in place.
    EXPECT_EQ(type_reference(bindings.types, window_config_type()), (DataType{Reference{config->identity}}));
    EXPECT_EQ(bindings.types.types().size(), 6u);
    EXPECT_EQ(bindings.types.find(window_config_type().identity)->definition, before);
}

TEST(IpcBindings, SignaturesAndArgumentMap) {
    const Bindings bindings = api_bindings();
    EXPECT_EQ(bindings.path, "../web/ipc");
    ASSERT_EQ(bindings.args_maps.size(), 1u);
    EXPECT_EQ(bindings.args_maps.at(""), R"({"get_dff_json":["file"],"get_startup_config":[],"open_log_dir":[]})");
    ASSERT_EQ(bindings.functions.size(), 3u);
    // std::tie makes a tuple of references, so the three names refer to the vector's elements
    // without copying them. The size assertion above has to come first.
    const auto& [startup, dff, logs] = std::tie(bindings.functions[0], bindings.functions[1], bindings.functions[2]);
    EXPECT_EQ(startup.name(), "Api::rpc::get_startup_config");
    EXPECT_TRUE(startup.args.empty());
    EXPECT_EQ(startup.result, (DataType{Reference{window_config_type().identity}}));
    EXPECT_EQ(dff.name(), "Api::rpc::get_dff_json");
    ASSERT_EQ(dff.args.size(), 1u);
    EXPECT_EQ(dff.args[0].name, "file");
    EXPECT_EQ(dff.args[0].type, (DataType{Primitive::String}));
    EXPECT_EQ(dff.result, (DataType{Reference{json_value_type().identity}}));
    EXPECT_EQ(logs.name(), "Api::rpc::open_log_dir");
    EXPECT_EQ(logs.result, (DataType{Primitive::Bool}));
    for (const auto& f : bindings.functions) {
        EXPECT_TRUE(f.docs.empty());
        EXPECT_FALSE(f.deprecated);
    }
}

// A type that refers to itself: its placeholder is found while its definition is built.
DataType define_list(TypeCollection& c);
// The entry needs the address of define_list, and the body of define_list needs the entry, hence
// the declaration ahead of both.
const TypeEntry kList{{"List", "test", 1, 1}, {"test", 1, 1}, define_list};
DataType define_list(TypeCollection& c) { return {Record{{{"next", nullable(type_reference(c, kList)), false}}}}; }

TEST(IpcBindings, ASelfReferenceEntersTheTypeOnce) {
    TypeCollection c;
    type_reference(c, kList);
    ASSERT_EQ(c.types().size(), 1u);
    Bindings bindings;
    bindings.types = c;
    bindings.args_maps.emplace("", "{}");
    EXPECT_NE(export_typescript(bindings).find("export type List = { next: List | null };\n"), std::string::npos);
}

TEST(IpcBindingsDeathTest, AFlattenStackDeeperThanTheLimitStops) {
    EXPECT_DEATH(
        {
            TypeCollection c;
            std::vector<std::unique_ptr<FlattenGuard>> guards;
            for (std::size_t i = 0; i <= kFlattenDepthLimit; ++i) {
                // The loop makes one guard more than the limit, all for the same identity, so
                // depth alone counts. The vector keeps them alive; a guard local to the loop body
                // would leave the stack again on each round.
                guards.push_back(std::make_unique<FlattenGuard>(c, window_config_type().identity));
            }
        },
        "Type recursion limit exceeded!");
    // EXPECT_DEATH runs its block in a child process, so this part starts with a collection of its
    // own.
    TypeCollection c;
    {
        FlattenGuard a(c, window_config_type().identity);
        FlattenGuard b(c, window_config_type().identity);
        EXPECT_EQ(c.flatten_stack.size(), 2u);
    }
    EXPECT_TRUE(c.flatten_stack.empty());
}

}  // namespace
}  // namespace desktop_ipc
