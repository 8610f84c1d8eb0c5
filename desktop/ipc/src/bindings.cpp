#include "desktop_ipc/bindings.hpp"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "errors/fatal.hpp"
#include "text/json_text.hpp"
#include "errors/overloaded.hpp"

namespace desktop_ipc {

bool Nullable::operator==(const Nullable& o) const {
    return inner == o.inner || (inner && o.inner && *inner == *o.inner);
}
bool Record::operator==(const Record&) const = default;
bool Variant::operator==(const Variant&) const = default;
bool Enum::operator==(const Enum&) const = default;

DataType nullable(DataType inner) { return {Nullable{std::make_shared<const DataType>(std::move(inner))}}; }

// --- The collection -----------------------------------------------------------------------------

const NamedType* TypeCollection::find(const TypeIdentity& identity) const {
    auto it = types_.find(identity);
    return it == types_.end() || !it->second ? nullptr : &*it->second;
}

DataType type_reference(TypeCollection& collection, const TypeEntry& entry) {
    if (!collection.types_.contains(entry.identity)) {
        // The placeholder first: a type that refers to itself finds its entry while it is built.
        collection.types_.emplace(entry.identity, std::nullopt);
        DataType definition = entry.define(collection);
        collection.types_[entry.identity] =
            NamedType{entry.identity, entry.identity.name, {}, std::nullopt, std::move(definition), entry.location};
    }
    return {Reference{entry.identity}};
}

FlattenGuard::FlattenGuard(TypeCollection& collection, TypeIdentity identity) : collection_(collection) {
    collection_.flatten_stack.push_back(std::move(identity));
    if (collection_.flatten_stack.size() > kFlattenDepthLimit) errors::fatal("Type recursion limit exceeded!");
}

FlattenGuard::~FlattenGuard() {
    if (!collection_.flatten_stack.empty()) collection_.flatten_stack.pop_back();
}

// --- The named types ----------------------------------------------------------------------------

namespace {

// Line and column are the types' fixed identity keys; they never change, so a type keeps its
// identity however the header around it is edited.
constexpr std::string_view kTypesFile = "desktop/ipc/include/desktop_ipc/types.hpp";

TypeEntry ipc_entry(std::string name, std::uint32_t line, std::uint32_t column, DataType (*define)(TypeCollection&)) {
    return {
        {std::move(name), std::string(kIpcModulePath), line, column}, {std::string(kTypesFile), line, column}, define};
}

DataType primitive(Primitive p) { return {p}; }
DataType text() { return primitive(Primitive::String); }

Field field(std::string name, DataType type) { return {std::move(name), std::move(type), false}; }

Variant unit_variant(std::string name) { return {std::move(name), Variant::Shape::Unit, {}}; }
Variant named_variant(std::string name, std::vector<Field> fields) {
    return {std::move(name), Variant::Shape::Named, std::move(fields)};
}

DataType define_json_value(TypeCollection&) { return {AnyJson{}}; }

// "serialPort", "baudrate" of both connection types.
std::vector<Field> serial_fields() {
    return {field("serialPort", text()), field("baudrate", nullable(primitive(Primitive::U16)))};
}

}  // namespace

const TypeEntry& json_value_type() {
    static const TypeEntry entry{
        {"JsonValue", "desktop_ipc::bindings", 0, 0}, {"desktop/ipc/src/bindings.cpp", 0, 0}, define_json_value};
    return entry;
}
const TypeEntry& vadu_addr_type() {
    static const TypeEntry entry = ipc_entry("VaduAddr", 9, 48, define_vadu_addr);
    return entry;
}
const TypeEntry& vadu_unit_type() {
    static const TypeEntry entry = ipc_entry("VaduUnit", 23, 48, define_vadu_unit);
    return entry;
}
const TypeEntry& vadu_connection_props_type() {
    static const TypeEntry entry = ipc_entry("VaduConnectionProps", 30, 48, define_vadu_connection_props);
    return entry;
}
const TypeEntry& unit_connection_props_type() {
    static const TypeEntry entry = ipc_entry("UnitConnectionProps", 42, 48, define_unit_connection_props);
    return entry;
}
const TypeEntry& window_mode_type() {
    static const TypeEntry entry = ipc_entry("WindowMode", 58, 48, define_window_mode);
    return entry;
}
const TypeEntry& window_config_type() {
    static const TypeEntry entry = ipc_entry("WindowConfig", 92, 1, define_window_config);
    return entry;
}

DataType define_vadu_addr(TypeCollection&) {
    return {Record{{field("group", primitive(Primitive::U8)), field("station", primitive(Primitive::U8))}}};
}

DataType define_vadu_unit(TypeCollection& c) {
    return {Enum{Enum::Tagging::External,
                 {},
                 {unit_variant("central"),
                  {"module", Variant::Shape::Unnamed, {field("", type_reference(c, vadu_addr_type()))}}}}};
}

DataType define_vadu_connection_props(TypeCollection&) {
    return {Enum{Enum::Tagging::Internal,
                 "type",
                 {named_variant("serial", serial_fields()), named_variant("net", {field("socketAddr", text())})}}};
}

DataType define_unit_connection_props(TypeCollection& c) {
    auto serial = serial_fields();
    // A serial connection always addresses a module, written as a gateway connection's module:
    // {"module": VaduAddr}.
    serial.push_back(field("vaduUnit", {Record{{field("module", type_reference(c, vadu_addr_type()))}}}));
    return {Enum{
        Enum::Tagging::Internal,
        "type",
        {named_variant("serial", std::move(serial)),
         named_variant("net", {field("socketAddr", text()), field("vaduUnit", type_reference(c, vadu_unit_type()))})}}};
}

DataType define_window_mode(TypeCollection& c) {
    auto dff_json = [&] { return field("dffJson", type_reference(c, json_value_type())); };
    auto connection = [&] { return field("connection", type_reference(c, unit_connection_props_type())); };
    auto cfg_text = [] { return field("cfgText", text()); };
    return {Enum{Enum::Tagging::Internal,
                 "mode",
                 {unit_variant("dev"), named_variant("dff", {dff_json(), connection()}),
                  named_variant("configurable-dff", {dff_json()}), named_variant("cfg", {cfg_text(), connection()}),
                  named_variant("configurable-cfg", {cfg_text()}),
                  named_variant("velmora-configurator",
                                {field("scp", nullable(text())),
                                 field("vaduCon", nullable(type_reference(c, vadu_connection_props_type()))),
                                 field("extract", primitive(Primitive::Bool))}),
                  unit_variant("modbus-helper"), named_variant("log", {connection()})}}};
}

DataType define_window_config(TypeCollection& c) {
    Record record;
    {
        FlattenGuard flatten(c, window_config_type().identity);
        record.fields.push_back({"mode", define_window_mode(c), true});
    }
    record.fields.push_back(field("serverAddress", text()));
    record.fields.push_back(field("authToken", text()));
    record.fields.push_back(field("allowUnreleased", primitive(Primitive::Bool)));
    return {std::move(record)};
}

// --- Procedures ---------------------------------------------------------------------------------

std::string FunctionType::name() const { return interface_name + std::string(kFunctionInfix) + procedure; }

std::vector<FunctionType> api_function_types(TypeCollection& c) {
    auto api = [](std::string procedure, std::vector<FunctionArg> args, DataType result) {
        return FunctionType{"Api", std::move(procedure), std::move(args), std::move(result), {}, false};
    };
    std::vector<FunctionType> out;
    out.push_back(api("get_startup_config", {}, type_reference(c, window_config_type())));
    out.push_back(api("get_dff_json", {{"file", text()}}, type_reference(c, json_value_type())));
    out.push_back(api("open_log_dir", {}, primitive(Primitive::Bool)));
    return out;
}

std::string_view api_args_map() { return R"({"get_dff_json":["file"],"get_startup_config":[],"open_log_dir":[]})"; }

Bindings api_bindings() {
    Bindings bindings;
    bindings.args_maps.emplace("", api_args_map());
    bindings.functions = api_function_types(bindings.types);
    return bindings;
}

// --- TypeScript ---------------------------------------------------------------------------------

namespace {

bool is_identifier(std::string_view name) {
    auto start = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || ch == '$'; };
    if (name.empty() || !start(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char ch) { return start(ch) || (ch >= '0' && ch <= '9'); });
}

std::string string_literal(std::string_view text) { return text::json_text(nlohmann::json(text)); }

std::string property_name(std::string_view name) {
    return is_identifier(name) ? std::string(name) : string_literal(name);
}

class TypeScript {
public:
    explicit TypeScript(const TypeCollection& types) : types_(types) {}

    std::string type(const DataType& t) const {
        return std::visit(
            errors::Overloaded{
                [](Primitive p) -> std::string {
                    switch (p) {
                        case Primitive::U8:
                        case Primitive::U16:
                            return "number";
                        case Primitive::Bool:
                            return "boolean";
                        case Primitive::String:
                            break;
                    }
                    return "string";
                },
                [](const AnyJson&) -> std::string {
                    return "null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue }";
                },
                [&](const Reference& r) -> std::string {
                    if (!types_.find(r.identity)) errors::fatal("bindings: a reference to a type never defined");
                    return r.identity.name;
                },
                [&](const Nullable& n) { return type(*n.inner) + " | null"; },
                [&](const Record& r) { return record(r.fields, {}); }, [&](const Enum& e) { return enumeration(e); }},
            t.value);
    }

private:
    // `{ a: A; b: B }`, led by `leading` members; flattened fields are joined with " & ".
    std::string record(const std::vector<Field>& fields, std::vector<std::string> leading) const {
        std::vector<std::string> merged;
        std::vector<std::string> members = std::move(leading);
        for (const Field& f : fields) {
            if (f.flatten) {
                std::string inner = type(f.type);
                merged.push_back(std::holds_alternative<Enum>(f.type.value) ? "(" + inner + ")" : inner);
            } else {
                members.push_back(property_name(f.name) + ": " + type(f.type));
            }
        }
        if (!members.empty() || merged.empty()) merged.push_back(object(members));
        return join(merged, " & ");
    }

    std::string enumeration(const Enum& e) const {
        std::vector<std::string> cases;
        for (const Variant& v : e.variants) {
            if (e.tagging == Enum::Tagging::Internal) {
                if (v.shape == Variant::Shape::Unnamed) errors::fatal("bindings: an internally tagged newtype variant");
                cases.push_back(record(v.fields, {property_name(e.tag) + ": " + string_literal(v.name)}));
            } else if (v.shape == Variant::Shape::Unit) {
                cases.push_back(string_literal(v.name));
            } else {
                const std::string inner =
                    v.shape == Variant::Shape::Unnamed ? type(v.fields.at(0).type) : record(v.fields, {});
                cases.push_back(object({property_name(v.name) + ": " + inner}));
            }
        }
        return join(cases, " | ");
    }

    static std::string object(const std::vector<std::string>& members) {
        return members.empty() ? "{}" : "{ " + join(members, "; ") + " }";
    }

    static std::string join(const std::vector<std::string>& parts, std::string_view separator) {
        std::string out;
        for (const auto& part : parts) {
            if (!out.empty()) out += separator;
            out += part;
        }
        return out;
    }

    const TypeCollection& types_;
};

}  // namespace

std::string export_typescript(const Bindings& bindings) {
    TypeScript ts(bindings.types);
    std::string out =
        "// @ts-nocheck\n"
        "// This file was generated by the IPC type exporter. Do not edit this file manually.\n";

    std::vector<const NamedType*> named;
    for (const auto& [identity, type] : bindings.types.types()) {
        if (!type) errors::fatal("bindings: a type whose definition never finished");
        named.push_back(&*type);
    }
    std::sort(named.begin(), named.end(), [](const NamedType* a, const NamedType* b) {
        return std::tie(a->location.line, a->location.column, a->name) <
               std::tie(b->location.line, b->location.column, b->name);
    });
    for (const NamedType* type : named) {
        out += "export type " + type->name + " = " + ts.type(type->definition) + ";\n";
    }

    // The root interface's map; this layer registers no other path.
    out += "export const ARGS_MAP = " + bindings.args_maps.at("") + ";\n";
    out += "export const COMMAND_PREFIX = " + string_literal(kCommandPrefix) + ";\n";

    std::string methods, factory;
    for (const FunctionType& f : bindings.functions) {
        if (!methods.empty()) {
            methods += "; ";
            factory += ", ";
        }
        methods += f.procedure + "(";
        for (std::size_t i = 0; i < f.args.size(); ++i) {
            if (i) methods += ", ";
            methods += f.args[i].name + ": " + ts.type(f.args[i].type);
        }
        methods += "): Promise<" + ts.type(f.result) + ">";
        factory += f.procedure + ": call(" + string_literal(f.procedure) + ")";
    }
    out += "export type Api = { " + methods + " };\n";
    out +=
        "export function createApi(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>): Api {\n"
        "  const call = (name: string) => (...args: unknown[]) => invoke(COMMAND_PREFIX + name, "
        "Object.fromEntries(ARGS_MAP[name].map((key: string, i: number) => [key, args[i]])));\n"
        "  return { " +
        factory + " };\n}\n";
    return out;
}

}  // namespace desktop_ipc
