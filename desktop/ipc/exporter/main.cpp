// vadu-ipc-export [--out FILE]
//
// Writes the web interface's IPC bindings from the definitions of desktop_ipc: by default to
// the bindings path relative to the shell's folder desktop/ of the current directory (run from
// the repository's root, that is web/ipc.ts), or to FILE.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "desktop_ipc/bindings.hpp"

int main(int argc, char** argv) {
    const desktop_ipc::Bindings bindings = desktop_ipc::api_bindings();
    std::filesystem::path out = std::filesystem::path("desktop") / (bindings.path + ".ts");
    if (argc == 3 && std::string_view(argv[1]) == "--out") {
        out = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--out FILE]\n", argv[0]);
        return 2;
    }
    const std::string text = desktop_ipc::export_typescript(bindings);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
        return 1;
    }
    std::printf("%s\n", std::filesystem::weakly_canonical(out).c_str());
    return 0;
}
