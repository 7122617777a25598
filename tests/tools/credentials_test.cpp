// The credentials command, in a scratch copy of HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mtp_route/credential_store.h"
#include "tools/credentials.h"

namespace {

// Runs the credentials command inside the test process and checks its exit status and what it
// leaves in the registry. SetUp redirects HKEY_CURRENT_USER to a scratch key; the redirection
// holds for this process alone, which is why run calls the command directly instead of starting a
// program. write makes the input files and notes their paths for TearDown to delete. The tests
// read the result back through the module's own LoadCredentials and CredentialsPresent.
class CredentialsCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = "Software\\MOSKA test credentials " + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, scratch_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &scratchKey_, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, scratchKey_));
        char tmp[MAX_PATH];
        GetTempPathA(MAX_PATH, tmp);
        dir_ = std::string(tmp) + "moska-credentials-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
        for (int i = 0; i < 100; ++i)
            certificate_.push_back(BYTE(0xC0 + i % 7));
        // The odd multiplier takes the low byte through 256 distinct values before it repeats: 7,
        // 38, 69 and so on, with i = 9 giving 286, stored as 30.
        for (int i = 0; i < 4096; ++i)
            key_.push_back(BYTE(i * 31 + 7));
    }
    void TearDown() override
    {
        // The redirection has to end first: scratch_ is a path under the real HKEY_CURRENT_USER,
        // and with the override in place it would be looked up inside the scratch key.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(scratchKey_);
        RegDeleteTreeA(HKEY_CURRENT_USER, scratch_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, scratch_.c_str());
        for (const std::string &f : files_)
            DeleteFileA(f.c_str());
        RemoveDirectoryA(dir_.c_str());
    }

    std::string write(const char *name, const std::vector<BYTE> &bytes)
    {
        std::string path = dir_ + "\\" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }
    int run(std::vector<std::string> args)
    {
        // The pointers refer into args, taken by value so that the strings are writable and
        // outlive the call. No program name goes in front: argv[0] is the subcommand.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        return RunCredentialsCommand(int(argv.size()), argv.data());
    }

    std::string scratch_, dir_;
    HKEY scratchKey_ = nullptr;
    std::vector<std::string> files_;
    std::vector<BYTE> certificate_, key_;
};

}  // namespace

TEST_F(CredentialsCommand, ProvisionsProtectedCredentialsTheModuleReads)
{
    EXPECT_EQ(1, run({"status"}));
    EXPECT_EQ(0, run({"provision", write("cert.bin", certificate_), write("key.bin", key_)}));
    EXPECT_EQ(0, run({"status"}));

    moska::Credentials c;
    ASSERT_TRUE(moska::LoadCredentials(&c));
    ASSERT_EQ(100u, c.certificate.size());
    ASSERT_EQ(4096u, c.key.size());
    EXPECT_EQ(0, memcmp(certificate_.data(), c.certificate.data(), 100));
    EXPECT_EQ(0, memcmp(key_.data(), c.key.data(), 4096));

    // What is stored is not the key material itself.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, moska::kCredentialsKeyPath, 0, KEY_READ, &k));
    std::vector<BYTE> stored(65536);
    DWORD size = DWORD(stored.size()), type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "Key Material", nullptr, &type, stored.data(), &size));
    RegCloseKey(k);
    EXPECT_EQ(DWORD(REG_BINARY), type);
    std::string sealed(stored.begin(), stored.begin() + size);
    EXPECT_EQ(std::string::npos, sealed.find(std::string(key_.begin(), key_.begin() + 32)));

    EXPECT_EQ(0, run({"remove"}));
    EXPECT_FALSE(moska::CredentialsPresent());
    EXPECT_EQ(0, run({"remove"}));
}

TEST_F(CredentialsCommand, RejectsFilesOfTheWrongSizeAndKeepsNothing)
{
    // One byte off in each direction: a key of 4095 and a certificate of 101. Each is paired with
    // a file of the right size, so a refusal points to the odd one.
    std::vector<BYTE> shortKey(key_.begin(), key_.end() - 1), longCert(certificate_);
    longCert.push_back(0);
    EXPECT_EQ(1, run({"provision", write("c1.bin", certificate_), write("k1.bin", shortKey)}));
    EXPECT_EQ(1, run({"provision", write("c2.bin", longCert), write("k2.bin", key_)}));
    EXPECT_EQ(1, run({"provision", dir_ + "\\missing.bin", write("k3.bin", key_)}));
    EXPECT_FALSE(moska::CredentialsPresent());
    EXPECT_EQ(2, run({"provision", "only-one"}));
    EXPECT_EQ(2, run({"bogus"}));
    EXPECT_EQ(2, RunCredentialsCommand(0, nullptr));
}

TEST_F(CredentialsCommand, DamagedValuesAreNotCredentials)
{
    ASSERT_EQ(0, run({"provision", write("cert.bin", certificate_), write("key.bin", key_)}));
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, moska::kCredentialsKeyPath, 0, KEY_SET_VALUE, &k));
    // Eight bytes replace the stored certificate while the key stays as provisioned, so presence
    // has to depend on what a value holds, not just on its being there.
    const BYTE junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    RegSetValueExA(k, "Certificate", 0, REG_BINARY, junk, sizeof junk);
    RegCloseKey(k);
    EXPECT_FALSE(moska::CredentialsPresent());
}
