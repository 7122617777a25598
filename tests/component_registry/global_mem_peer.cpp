// Second process for the shared block tests: opens the block the test created,
// checks what the test wrote and answers through the same block.
// Usage: global_mem_peer NAME SIZE
// Exit code 0 on success, another small number naming the step that failed.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "component_registry/vl_global_mem_obj.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const unsigned long size = std::strtoul(argv[2], nullptr, 10);

    CVLGlobalMemObj block;
    int existed = -1;
    unsigned long error = 0;
    char *view = static_cast<char *>(block.Create(size, argv[1], &existed, &error));
    if (view == nullptr)
        return 3;
    if (existed != 1)
        return 4;
    if (std::strcmp(view, "ping from the test") != 0)
        return 5;
    std::strcpy(view + size / 2, "pong from the peer");
    // The last byte of the block is ours too.
    view[size - 1] = 'P';
    if (block.Destroy(&error) != 1)
        return 6;
    return 0;
}
