// Saves numbered record tables one after another through the real store, for a parent that kills
// it at any moment: record_saver DIR FIRST [COUNT [mark]]. Each number is written to standard output
// once its save has returned. With "mark" it stops itself before the first save, so that a tracer
// counts system calls from there.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/posix/file_store.h"
#include "tests/faults/numbered_table.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: record_saver DIR FIRST [COUNT]\n");
        return 2;
    }
    tam::PosixFileStore store(argv[1]);
    const long long first = std::atoll(argv[2]);
    const long long count = argc > 3 ? std::atoll(argv[3]) : -1;
    if (argc > 4 && std::string(argv[4]) == "mark") std::raise(SIGSTOP);
    for (long long n = first; count < 0 || n < first + count; ++n) {
        std::string error;
        if (store.write(tam::kScoreFileName, tam::faults::numberedTable(n), error) != tam::FileStore::Result::ok) {
            std::fprintf(stderr, "record_saver: save %lld: %s\n", n, error.c_str());
            return 1;
        }
        // Unbuffered: what the parent reads is what has been saved, up to the kill.
        const std::string line = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
    return 0;
}
