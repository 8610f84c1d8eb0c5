// Conversion throughput of the DFF reader: a generated file of 50,000 objects, from its bytes
// to the JSON text the desktop shell hands to the form view.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dff_convert/dff_convert.hpp"
#include "platform/json_text.hpp"

namespace {

constexpr int kObjects = 50000;

class Writer {
public:
    Writer() { bytes.reserve(16u << 20); }

    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t b) { bytes.push_back(b); }
    void le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void short_str(std::string_view s) {
        u8(static_cast<std::uint8_t>(s.size()));
        text(s);
    }
    void prop(std::string_view name, std::uint8_t tag) {
        short_str(name);
        u8(tag);
    }
};

// One widget-like object with a mix of the common value kinds.
void write_object(Writer& w, int i, bool container) {
    const std::string id = std::to_string(i);
    w.short_str(container ? "Panel" : (i % 3 == 0 ? "Label" : "Edit"));
    w.short_str((container ? "Panel" : "Item") + id);
    w.prop("Left", 3);
    w.le(static_cast<std::uint16_t>(i % 900), 2);
    w.prop("Top", 3);
    w.le(static_cast<std::uint16_t>((i * 7) % 600), 2);
    w.prop("Width", 2);
    w.u8(120);
    w.prop("Height", 2);
    w.u8(24);
    w.prop("Caption", 6);
    w.short_str("Parameter " + id + "\\nline two");
    w.prop("Font.Color", 7);
    w.short_str("ColorText");
    w.prop("Font.Style", 11);
    w.short_str("fsBold");
    w.u8(0);
    w.prop("Visible", 9);
    w.prop("Hint", 18);
    const std::u16string hint = u"Einstellung \u00fcber den Bus";
    w.le(hint.size(), 4);
    for (char16_t u : hint) w.le(u, 2);
    if (i % 10 == 0) {
        w.prop("Scale", 5);
        w.le(0xC000000000000000u, 8);  // 1.5
        w.le(0x3FFF, 2);
        w.prop("Items.Strings", 1);
        for (const char* item : {"Off", "On", "Auto"}) {
            w.u8(6);
            w.short_str(item);
        }
        w.u8(0);
    }
    w.u8(0);  // end of properties
}

std::vector<std::uint8_t> make_file() {
    Writer stream;
    stream.text("TPF0");
    // A form holding panels of 49 widgets each: 50,000 objects in all, nested three deep.
    stream.short_str("TestForm");
    stream.short_str("MainForm");
    stream.prop("ClientWidth", 3);
    stream.le(1024, 2);
    stream.prop("ClientHeight", 3);
    stream.le(768, 2);
    stream.u8(0);
    int made = 1;
    while (made < kObjects) {
        write_object(stream, made++, true);
        for (int k = 0; k < 49 && made < kObjects; ++k) {
            write_object(stream, made++, false);
            stream.u8(0);  // no children
        }
        stream.u8(0);  // end of the panel's children
    }
    stream.u8(0);  // end of the form's children

    Writer file;
    file.u8(0xFF);
    file.le(10, 2);
    file.text("MAINFORM");
    file.u8(0);
    file.le(0x1030, 2);
    file.le(stream.bytes.size(), 4);
    file.text(std::string_view(reinterpret_cast<const char*>(stream.bytes.data()), stream.bytes.size()));
    return file.bytes;
}

const std::vector<std::uint8_t>& test_file() {
    static const std::vector<std::uint8_t> bytes = make_file();
    return bytes;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(test_file().size()));
    state.counters["objects"] = benchmark::Counter(static_cast<double>(state.iterations()) * kObjects,
                                                   benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = static_cast<double>(test_file().size());
}

// The whole conversion: bytes to tree to JSON value to text.
void BM_DffFileToJsonText(benchmark::State& state) {
    const auto& bytes = test_file();
    std::size_t text_size = 0;
    for (auto _ : state) {
        auto node = dff_convert::dff_to_json(bytes);
        if (!node) {
            state.SkipWithError("the generated file does not read");
            return;
        }
        auto json = dff_convert::dff_node_to_json(*node);
        if (!json) {
            state.SkipWithError("the tree does not convert");
            return;
        }
        std::string text = platform::json_text(*json);
        text_size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    report(state);
    state.counters["json_bytes"] = static_cast<double>(text_size);
}
BENCHMARK(BM_DffFileToJsonText)->Unit(benchmark::kMillisecond);

// The reader alone: bytes to tree.
void BM_DffRead(benchmark::State& state) {
    const auto& bytes = test_file();
    for (auto _ : state) {
        auto node = dff_convert::dff_to_json(bytes);
        benchmark::DoNotOptimize(node);
    }
    report(state);
}
BENCHMARK(BM_DffRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
