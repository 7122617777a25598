// moska_credentials: the credentials command on its own, until the reference
// host program carries it.
#include "tools/credentials.h"

int main(int argc, char **argv) { return RunCredentialsCommand(argc - 1, argv + 1); }
