// The process of the exit test: hands the helper one release that hangs in its peer, drops
// the helper (its thread goes to the module's keeper, still hanging), prints "ready=1" and
// returns from main once its standard input closes, so the keeper meets the thread at exit.
//
//   qvir_exit_peer call   the release waits as a remote call does (cancellable); it prints
//                         "release cancelled" when the exit's cancellation ends it
//   qvir_exit_peer deaf   the release waits for a peer that never answers and ignores
//                         cancellation
// Prints "leaving" as main returns.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "releasehelper/interfacesrelease.h"
#include "releasehelper/tests/stallingobject.h"

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "call") != 0 && std::strcmp(argv[1], "deaf") != 0)) {
        std::fprintf(stderr, "usage: qvir_exit_peer call|deaf\n");
        return 2;
    }
    // The hanging release may outlive main: the object lives as long as the process.
    auto* object = new qvir_test_kit::CStallingObject(1, nullptr, nullptr);
    object->stall = true;
    object->deaf = std::strcmp(argv[1], "deaf") == 0;
    object->onCancelled = [] {
        std::printf("release cancelled\n");
        std::fflush(stdout);
    };
    ComObject<qvir::CInterfacesRelease>* helper = nullptr;
    if (FAILED(CreateComObject(&helper)) || FAILED(helper->AddInterfaceToRelease(object)) ||
        FAILED(helper->StartInterfacesRelease()) || !object->entered.Wait(20000)) {
        std::fprintf(stderr, "the release did not start\n");
        return 1;
    }
    helper->Release();
    std::printf("ready=1\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    std::printf("leaving\n");
    std::fflush(stdout);
    return 0;
}
