#pragma once
// The bindings definitions of the IPC records and of the Api procedures, from which the web
// interface's typed bindings file (web/ipc.ts) is written.
//
// A type collection holds every named type that the procedures reach, each once, keyed by its
// identity (name, module path, line and column). A field that refers to a named type asks the
// collection for a reference (type_reference); the first request stores a placeholder, builds
// the definition with the type's define operation and stores the finished named definition.
// The router builds its collection once at start-up; the exporter (vadu-ipc-export) builds the
// same one and writes the file. The running program writes no file.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace desktop_ipc {

// Marks the calls of the Api procedures: the command id is the prefix and the procedure name.
inline constexpr std::string_view kCommandPrefix = "vadurpc:";
// The module path of the IPC records.
inline constexpr std::string_view kIpcModulePath = "vadu_studio_lib::ipc";
// The bindings module, relative to the shell's folder desktop/; the exporter adds ".ts".
inline constexpr std::string_view kBindingsPath = "../web/ipc";
// Marks an Api procedure in a signature's name: "Api" + infix + procedure name.
inline constexpr std::string_view kFunctionInfix = "::rpc::";
// The flatten stack may hold this many identities; one more is a broken definition.
inline constexpr std::size_t kFlattenDepthLimit = 25;

struct TypeIdentity {
    std::string name;
    std::string module_path;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    auto operator<=>(const TypeIdentity&) const = default;
};

struct SourceLocation {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const SourceLocation&) const = default;
};

// --- Definitions ------------------------------------------------------------------------------

enum class Primitive : std::uint8_t { U8, U16, Bool, String };

// Any JSON value (the exporter's own type behind "JsonValue").
struct AnyJson {
    bool operator==(const AnyJson&) const = default;
};

// A named type, without generic arguments.
struct Reference {
    TypeIdentity identity;
    bool operator==(const Reference&) const = default;
};

struct DataType;
struct Field;

struct Nullable {
    std::shared_ptr<const DataType> inner;
    bool operator==(const Nullable& o) const;
};

struct Record {
    std::vector<Field> fields;  // named fields, in JSON order
    bool operator==(const Record&) const;
};

struct Variant {
    enum class Shape : std::uint8_t { Unit, Unnamed, Named };
    std::string name;  // the JSON name (tag value)
    Shape shape = Shape::Unit;
    std::vector<Field> fields;  // Unnamed: one field with an empty name
    bool operator==(const Variant&) const;
};

struct Enum {
    enum class Tagging : std::uint8_t { External, Internal };
    Tagging tagging = Tagging::External;
    std::string tag;  // the tag member of internal tagging
    std::vector<Variant> variants;
    bool operator==(const Enum&) const;
};

struct DataType {
    std::variant<Primitive, AnyJson, Reference, Nullable, Record, Enum> value;
    bool operator==(const DataType&) const = default;
};

struct Field {
    std::string name;  // the JSON key; no field is optional (absent values are nullable types)
    DataType type;
    bool flatten = false;  // the field's members are merged into the enclosing object
    bool operator==(const Field&) const = default;
};

DataType nullable(DataType inner);

struct NamedType {
    TypeIdentity identity;
    std::string name;
    std::string docs;                       // always empty
    std::optional<std::string> deprecated;  // always absent
    DataType definition;
    SourceLocation location;
};

class TypeCollection;

// How a named type is known to the collection: identity, source location, definition.
struct TypeEntry {
    TypeIdentity identity;
    SourceLocation location;
    DataType (*define)(TypeCollection&);
};

class TypeCollection {
public:
    // Named types and placeholders by identity.
    const std::map<TypeIdentity, std::optional<NamedType>>& types() const noexcept { return types_; }
    const NamedType* find(const TypeIdentity& identity) const;

    // Identities of the records whose flattened fields are being expanded.
    std::vector<TypeIdentity> flatten_stack;

private:
    friend DataType type_reference(TypeCollection&, const TypeEntry&);
    std::map<TypeIdentity, std::optional<NamedType>> types_;
};

// A reference to the named type `entry`, storing its definition on the first request.
DataType type_reference(TypeCollection& collection, const TypeEntry& entry);

// Pushes `identity` onto the flatten stack for the life of the guard; a stack of more than
// kFlattenDepthLimit entries stops the program with "Type recursion limit exceeded!".
class FlattenGuard {
public:
    FlattenGuard(TypeCollection& collection, TypeIdentity identity);
    ~FlattenGuard();
    FlattenGuard(const FlattenGuard&) = delete;
    FlattenGuard& operator=(const FlattenGuard&) = delete;

private:
    TypeCollection& collection_;
};

// The named types of the IPC records, and the exporter's "JsonValue".
const TypeEntry& json_value_type();
const TypeEntry& vadu_addr_type();
const TypeEntry& vadu_unit_type();
const TypeEntry& vadu_connection_props_type();
const TypeEntry& unit_connection_props_type();
const TypeEntry& window_mode_type();  // only ever inline, flattened into WindowConfig
const TypeEntry& window_config_type();

DataType define_vadu_addr(TypeCollection& collection);
DataType define_vadu_unit(TypeCollection& collection);
DataType define_vadu_connection_props(TypeCollection& collection);
DataType define_unit_connection_props(TypeCollection& collection);
DataType define_window_mode(TypeCollection& collection);
DataType define_window_config(TypeCollection& collection);

// --- Procedures -------------------------------------------------------------------------------

struct FunctionArg {
    std::string name;
    DataType type;
};

struct FunctionType {
    std::string interface_name;  // "Api"
    std::string procedure;       // e.g. "get_dff_json"
    std::vector<FunctionArg> args;
    DataType result;
    std::string docs;  // always empty
    bool deprecated = false;

    // interface_name + kFunctionInfix + procedure
    std::string name() const;
};

// The signatures of get_startup_config, get_dff_json and open_log_dir, in that order; the
// named types they reach enter `collection`.
std::vector<FunctionType> api_function_types(TypeCollection& collection);

// The argument names of each procedure, as the router registers them for the root path:
// {"get_dff_json":["file"],"get_startup_config":[],"open_log_dir":[]}.
std::string_view api_args_map();

// What the router keeps for the exporter, and what the exporter writes from.
struct Bindings {
    std::string path = std::string(kBindingsPath);
    TypeCollection types;
    std::map<std::string, std::string> args_maps;  // interface path -> argument-name map
    std::vector<FunctionType> functions;
};

Bindings api_bindings();

// The TypeScript text of the bindings file: two header lines, the named types in the order of
// their place in the source, the argument-name map, the command prefix, the Api type and a
// client factory.
std::string export_typescript(const Bindings& bindings);

}  // namespace desktop_ipc
