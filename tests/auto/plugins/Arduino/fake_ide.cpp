// Stands in for the Arduino IDE in the Arduino plug-in's tests and
// benchmarks (see tests/auto/common/arduinoidetree.h): writes its arguments,
// each ended by a zero byte, to the file TQL_FAKE_IDE_ARGS names, prints a
// line to standard output and one to standard error, and exits with the
// code in TQL_FAKE_IDE_EXIT; TQL_FAKE_IDE_DELAY_MS makes it wait first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char *argv[])
{
    if (const char *delay = std::getenv("TQL_FAKE_IDE_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    if (const char *path = std::getenv("TQL_FAKE_IDE_ARGS")) {
        if (FILE *out = std::fopen(path, "wb")) {
            for (int i = 1; i < argc; ++i) {
                std::fputs(argv[i], out);
                std::fputc('\0', out);
            }
            std::fclose(out);
        }
    }
    std::printf("fake ide: building %d arguments\n", argc - 1);
    std::fflush(stdout);
    std::fprintf(stderr, "fake ide: warning from the compiler\n");
    const char *code = std::getenv("TQL_FAKE_IDE_EXIT");
    return code ? std::atoi(code) : 0;
}
