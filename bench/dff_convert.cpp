// Conversion throughput of the DFF reader on generated files, from their bytes to the JSON text
// the desktop shell hands to the form view, beside the reader alone in the same run:
//   panels  50,000 widget-like objects in panels of 49, three deep
//   flat    50,000 widget-like objects, all children of the form
//   deep    the same objects in chains of 200 nested panels
//   values  5,000 objects, each with lists, binary data, long strings and sets
// DffToJsonText writes the text straight from the tree; DffToJsonValueText builds the JSON value
// first and writes that (the older path, kept to compare). DffWindowRoad is what `vadu-studio dff`
// does with the tree: the mode's text and the window's size (desktop_shell::dff_form); its time
// is printed at the end as a ratio against DffToJsonText of the same run.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_shell/window.hpp"
#include "dff_convert/dff_convert.hpp"
#include "text/json_text.hpp"

namespace {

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

// An object whose properties are mostly values: lists of numbers, binary data, long strings.
void write_value_object(Writer& w, int i) {
    const std::string id = std::to_string(i);
    w.short_str("Chart");
    w.short_str("Chart" + id);
    w.prop("Points", 1);
    for (int k = 0; k < 64; ++k) {
        w.u8(4);
        w.le(static_cast<std::uint32_t>(i * 131 + k * 7919), 4);
    }
    w.u8(0);
    w.prop("Weights", 1);
    for (int k = 0; k < 16; ++k) {
        w.u8(5);
        w.le(0x8000000000000000u | (static_cast<std::uint64_t>(k) << 50), 8);
        w.le(0x3FFF + (k % 5), 2);
    }
    w.u8(0);
    w.prop("Picture.Data", 10);
    w.le(256, 4);
    for (int k = 0; k < 256; ++k) w.u8(static_cast<std::uint8_t>(i + k));
    w.prop("Lines.Text", 12);
    std::string text;
    for (int k = 0; k < 8; ++k) text += "Zeile " + std::to_string(k) + " von \"" + id + "\"\\n\xE4\xF6\xFC ";
    w.le(text.size(), 4);
    w.text(text);
    w.prop("Options", 11);
    for (const char* m : {"coShowGrid", "coShowAxis", "coAutoScale", "coLegend", "coZoom"}) w.short_str(m);
    w.u8(0);
    w.prop("Enabled", 8);
    w.u8(0);  // end of properties
}

enum class Shape { Panels, Flat, Deep, Values };

std::vector<std::uint8_t> make_file(Shape shape) {
    Writer stream;
    stream.text("TPF0");
    stream.short_str("TestForm");
    stream.short_str("MainForm");
    stream.prop("ClientWidth", 3);
    stream.le(1024, 2);
    stream.prop("ClientHeight", 3);
    stream.le(768, 2);
    stream.u8(0);
    int made = 1;
    switch (shape) {
        case Shape::Panels:
            while (made < 50000) {
                write_object(stream, made++, true);
                for (int k = 0; k < 49 && made < 50000; ++k) {
                    write_object(stream, made++, false);
                    stream.u8(0);  // no children
                }
                stream.u8(0);  // end of the panel's children
            }
            break;
        case Shape::Flat:
            while (made < 50000) {
                write_object(stream, made++, false);
                stream.u8(0);
            }
            break;
        case Shape::Deep:
            while (made < 50000) {
                int depth = 0;
                for (; depth < 200 && made < 50000; ++depth) {
                    write_object(stream, made++, true);
                    if (made < 50000) {
                        write_object(stream, made++, false);
                        stream.u8(0);
                    }
                }
                stream.bytes.insert(stream.bytes.end(), static_cast<std::size_t>(depth), 0);  // close the chain
            }
            break;
        case Shape::Values:
            while (made < 5000) {
                write_value_object(stream, made++);
                stream.u8(0);
            }
            break;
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

const std::vector<std::uint8_t>& test_file(Shape shape) {
    static const std::vector<std::uint8_t> files[] = {make_file(Shape::Panels), make_file(Shape::Flat),
                                                      make_file(Shape::Deep), make_file(Shape::Values)};
    return files[static_cast<int>(shape)];
}

void report(benchmark::State& state, Shape shape) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(test_file(shape).size()));
    state.counters["file_bytes"] = static_cast<double>(test_file(shape).size());
}

// The reader alone: bytes to tree.
void BM_DffRead(benchmark::State& state, Shape shape) {
    const auto& bytes = test_file(shape);
    for (auto _ : state) {
        auto node = dff_convert::dff_to_json(bytes);
        benchmark::DoNotOptimize(node);
    }
    report(state, shape);
}

// The whole conversion: bytes to tree to text.
void BM_DffToJsonText(benchmark::State& state, Shape shape) {
    const auto& bytes = test_file(shape);
    std::size_t text_size = 0;
    for (auto _ : state) {
        auto node = dff_convert::dff_to_json(bytes);
        if (!node) return state.SkipWithError("the generated file does not read");
        auto text = dff_convert::dff_node_to_json_text(*node, bytes.size());
        if (!text) return state.SkipWithError("the tree does not convert");
        text_size = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    report(state, shape);
    state.counters["json_bytes"] = static_cast<double>(text_size);
}

// Bytes to tree to JSON value to text.
void BM_DffToJsonValueText(benchmark::State& state, Shape shape) {
    const auto& bytes = test_file(shape);
    for (auto _ : state) {
        auto node = dff_convert::dff_to_json(bytes);
        if (!node) return state.SkipWithError("the generated file does not read");
        auto json = dff_convert::dff_node_to_json(*node);
        if (!json) return state.SkipWithError("the tree does not convert");
        std::string text = text::json_text(*json);
        benchmark::DoNotOptimize(text.data());
    }
    report(state, shape);
}

// Bytes to tree to the DFF window's mode text and size.
void BM_DffWindowRoad(benchmark::State& state, Shape shape) {
    const auto& bytes = test_file(shape);
    for (auto _ : state) {
        auto node = dff_convert::dff_to_json(bytes);
        if (!node) return state.SkipWithError("the generated file does not read");
        auto form = desktop_shell::dff_form({std::move(*node), bytes.size()});
        if (!form || !form->size) return state.SkipWithError("the tree gives no form");
        benchmark::DoNotOptimize(form->json.text.data());
    }
    report(state, shape);
}

// Per shape: the reader alone, then the conversions.
#define DFF_SHAPE(name, shape)                                                            \
    BENCHMARK_CAPTURE(BM_DffRead, name, shape)->Unit(benchmark::kMillisecond);            \
    BENCHMARK_CAPTURE(BM_DffToJsonText, name, shape)->Unit(benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE(BM_DffToJsonValueText, name, shape)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_DffWindowRoad, name, shape)->Unit(benchmark::kMillisecond);
DFF_SHAPE(panels, Shape::Panels)
DFF_SHAPE(flat, Shape::Flat)
DFF_SHAPE(deep, Shape::Deep)
DFF_SHAPE(values, Shape::Values)

// The console's rows, and the real time per iteration of each row (the median where the runs
// are repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate || !times.contains(name)) times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The heap is kept between iterations: otherwise freeing a tree hands its pages back, the
    // next read faults them in again, and a row measures the kernel rather than the code (the
    // more so the fewer large blocks it frees, which would favour the rows that write text).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* shape : {"panels", "flat", "deep", "values"}) {
        const auto writer = reporter.times.find(std::string("BM_DffToJsonText/") + shape);
        const auto window = reporter.times.find(std::string("BM_DffWindowRoad/") + shape);
        const auto value = reporter.times.find(std::string("BM_DffToJsonValueText/") + shape);
        if (writer == reporter.times.end() || writer->second <= 0) continue;
        if (window != reporter.times.end()) {
            std::printf("%-7s window road / text writer: %.3f\n", shape, window->second / writer->second);
        }
        if (value != reporter.times.end()) {
            std::printf("%-7s JSON value road / text writer: %.3f\n", shape, value->second / writer->second);
        }
    }
    return 0;
}
