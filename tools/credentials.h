#pragma once

// The credentials command: provisions, checks and removes the application
// certificate and key material the module authenticates with towards the
// device manager (docs/credentials.md).
//
//   provision CERTIFICATE-FILE KEY-FILE   100 and 4096 bytes
//   status                                says whether they are provisioned
//   remove
//
// argv[0] is the subcommand. Returns 0 on success, 1 on failure, 2 on misuse.
// The credentials themselves are never printed.
int RunCredentialsCommand(int argc, char **argv);
