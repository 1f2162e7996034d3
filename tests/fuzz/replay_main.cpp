// Stands in for libFuzzer in the regular (gcc) test build: runs the fuzz target on every file of
// the directories named on the command line (the committed seed corpus and the inputs that once
// crashed it), so each finding stays a regression test. Exit status 1 when a directory is missing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    unsigned inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code ec;
        if (!fs::is_directory(argv[i], ec))
        {
            std::fprintf(stderr, "replay: no directory '%s'\n", argv[i]);
            return 1;
        }
        for (const auto& entry : fs::directory_iterator(argv[i]))
        {
            std::ifstream f(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                             std::istreambuf_iterator<char>());
            std::printf("replay %s\n", entry.path().c_str());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++inputs;
        }
    }
    std::printf("replayed %u inputs\n", inputs);
    return inputs == 0 ? 1 : 0;
}
