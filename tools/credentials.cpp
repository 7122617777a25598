/*
 * Runs one credentials subcommand and turns its result into an exit status. Provisioning reads
 * both files and checks their sizes before it stores anything, so a file of the wrong size stops
 * it before the store is called.
 */
#include "tools/credentials.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "mtp_route/credential_store.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: credentials provision CERTIFICATE-FILE KEY-FILE | credentials status | "
                 "credentials remove\n");
    return 2;
}

// Reads a whole file that must hold exactly `size` bytes.
bool readExactly(const char *path, DWORD size, moska::SecretBytes *out)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    // The extra byte lets one read detect a file that is too long: with a size of 100, a longer
    // file gives 101 and a shorter one less than 100, and both are refused.
    std::vector<BYTE> buf(size + 1);
    size_t got = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    bool ok = got == size;
    if (ok)
        out->assign(buf.data(), size);
    // A plain memset just before the buffer is freed could be optimized away; SecureZeroMemory is
    // not. It runs for refused files too.
    SecureZeroMemory(buf.data(), buf.size());
    return ok;
}

}  // namespace

int RunCredentialsCommand(int argc, char **argv)
{
    // Callers subtract the words they have used up, so a missing subcommand arrives as a count of
    // 0.
    if (argc < 1 || !argv || !argv[0])
        return usage();
    if (std::strcmp(argv[0], "provision") == 0) {
        // The count includes the subcommand itself, so two file names make 3.
        if (argc != 3)
            return usage();
        moska::SecretBytes certificate, key;
        if (!readExactly(argv[1], moska::kCertificateSize, &certificate)) {
            std::fprintf(stderr, "credentials: the certificate file must hold %lu bytes\n",
                         (unsigned long)moska::kCertificateSize);
            return 1;
        }
        if (!readExactly(argv[2], moska::kKeyMaterialSize, &key)) {
            std::fprintf(stderr, "credentials: the key file must hold %lu bytes\n",
                         (unsigned long)moska::kKeyMaterialSize);
            return 1;
        }
        LONG rc = moska::StoreCredentials(certificate.data(), certificate.size(), key.data(), key.size());
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "credentials: cannot store them (error %ld)\n", rc);
            return 1;
        }
        std::printf("credentials: provisioned\n");
        return 0;
    }
    if (std::strcmp(argv[0], "status") == 0 && argc == 1) {
        bool present = moska::CredentialsPresent();
        std::printf("credentials: %s\n", present ? "provisioned" : "not provisioned");
        // A script can test for missing credentials by the status alone.
        return present ? 0 : 1;
    }
    if (std::strcmp(argv[0], "remove") == 0 && argc == 1) {
        LONG rc = moska::DeleteCredentials();
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "credentials: cannot remove them (error %ld)\n", rc);
            return 1;
        }
        std::printf("credentials: removed\n");
        return 0;
    }
    return usage();
}
