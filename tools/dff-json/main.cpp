// dff-json: prints the JSON form of a DFF file's tree, as the shell hands it to a page.
// Usage: dff-json FILE.dff
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "dff_convert/dff_convert.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dff-json FILE.dff\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dff-json: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto tree = dff_convert::dff_to_json(bytes);
    if (!tree) {
        std::fputs("dff-json: not a DFF form stream\n", stderr);
        return 1;
    }
    auto json = dff_convert::dff_node_to_json(tree.value());
    if (!json) {
        std::fputs("dff-json: the tree cannot be written as JSON\n", stderr);
        return 1;
    }
    std::puts(json.value().dump(2).c_str());
    return 0;
}
