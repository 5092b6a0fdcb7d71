// Writes its arguments, each followed by a NUL byte, to the file named by VEMO_ARGV_FILE and exits with
// the code in VEMO_ARGV_EXIT (0 when unset). The file appears whole (written aside, then renamed).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("VEMO_ARGV_FILE");
    const char* code = std::getenv("VEMO_ARGV_EXIT");
    if (out && *out) {
        const std::string tmp = std::string(out) + ".part";
        if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
            for (int i = 1; i < argc; ++i) {
                std::fputs(argv[i], f);
                std::fputc('\0', f);
            }
            std::fclose(f);
            std::rename(tmp.c_str(), out);
        }
    }
    return code ? std::atoi(code) : 0;
}
