// The export list (module/MOSKA.def), the module's export table and the public
// headers agree:
// - the module exports exactly the names of the list;
// - every function of the list is declared in a public header, __stdcall and
//   with the argument size the list binds it to, and every function a public
//   header declares is in the list: read from the headers compiled in the
//   Windows SDK compiler's ABI, as C and as C++, where the decorated name
//   (_name@bytes) carries both;
// - every member of a class the headers import is in the list under the name
//   that compiler gives it, as the vendor-ABI host imports it (llvm-nm);
// - the headers define no macro but their own and change none of the
//   platform's, in either ABI.
// The inputs are made at build time by tests/abi/CMakeLists.txt.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/abi/clang_declarations.h"
#include "tests/support/json_reader.h"

namespace {

using abitest::ClangDeclarations;
using abitest::Declaration;
using moskatest::JsonReader;
using moskatest::JsonValue;

std::string WindowsPath(const std::string &unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ReadFile(const std::string &unixPath)
{
    std::ifstream in(WindowsPath(unixPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// One line of the export list.
struct Export {
    std::string name;      // as exported
    std::string internal;  // the symbol it is bound to (name@bytes for __stdcall functions)
    bool isPrivate = false;
};

std::vector<Export> ReadExportList()
{
    std::vector<Export> list;
    for (std::string line : Lines(ReadFile(MOSKA_DEF_FILE))) {
        size_t comment = line.find(';');
        if (comment != std::string::npos)
            line.erase(comment);
        line = Trim(line);
        if (line.empty() || line == "EXPORTS" || line.rfind("LIBRARY ", 0) == 0)
            continue;
        Export e;
        if (line.size() > 8 && line.compare(line.size() - 8, 8, " PRIVATE") == 0) {
            e.isPrivate = true;
            line = Trim(line.substr(0, line.size() - 8));
        }
        size_t equals = line.find(" = ");
        e.name = Trim(line.substr(0, equals));
        e.internal = equals == std::string::npos ? e.name : Trim(line.substr(equals + 3));
        if (e.name.size() > 1 && e.name.front() == '"' && e.name.back() == '"')
            e.name = e.name.substr(1, e.name.size() - 2);
        list.push_back(e);
    }
    return list;
}

bool IsVendorDecorated(const std::string &name) { return !name.empty() && name[0] == '?'; }
bool IsGnuDecorated(const std::string &name) { return name.rfind("_Z", 0) == 0; }

std::set<std::string> ModuleExportNames()
{
    std::set<std::string> names;
    HMODULE module = LoadLibraryExA("MOSKA.pid", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr)
        return names;
    const BYTE *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    const DWORD *nameRvas = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char *>(base + nameRvas[i]));
    FreeLibrary(module);
    return names;
}

// Declarations of the public headers (those under the package's include/)
// as compiled in the vendor's ABI, as C or as C++.
ClangDeclarations PublicDeclarations(const char *language)
{
    std::string text = ReadFile(std::string(CHECK_DIR) + "/ast_vendor_" + language + ".json");
    JsonValue root;
    JsonReader parser(text);
    bool parsed = parser.parse(&root);
    EXPECT_TRUE(parsed) << "the " << language << " AST dump does not parse at byte " << parser.position();
    ClangDeclarations all(root);
    ClangDeclarations publicOnly(JsonValue{});
    auto inPackage = [](const Declaration &d) { return d.file.rfind(PACKAGE_INCLUDE_DIR, 0) == 0; };
    for (const Declaration &d : all.functions)
        if (inPackage(d))
            publicOnly.functions.push_back(d);
    for (const Declaration &d : all.importedMembers)
        if (inPackage(d))
            publicOnly.importedMembers.push_back(d);
    return publicOnly;
}

TEST(ExportTable, TheModuleExportsExactlyTheList)
{
    std::set<std::string> listed;
    for (const Export &e : ReadExportList())
        EXPECT_TRUE(listed.insert(e.name).second) << e.name << " is listed twice";
    std::set<std::string> exported = ModuleExportNames();
    ASSERT_FALSE(exported.empty()) << "MOSKA.pid has no export table";
    for (const std::string &name : listed)
        EXPECT_TRUE(exported.count(name)) << "listed but not exported: " << name;
    for (const std::string &name : exported)
        EXPECT_TRUE(listed.count(name)) << "exported but not in MOSKA.def: " << name;
}

// A function of the list, F = F@bytes, is declared __stdcall with that many
// bytes of arguments: its decorated name in the vendor's ABI is _F@bytes.
TEST(ExportTable, EveryListedFunctionIsDeclaredStdcallWithItsArgumentSize)
{
    for (const char *language : {"c", "cpp"}) {
        std::map<std::string, std::set<std::string>> declared;  // name -> decorated names
        for (const Declaration &d : PublicDeclarations(language).functions)
            declared[d.name].insert(d.decorated);
        size_t checked = 0;
        for (const Export &e : ReadExportList()) {
            if (e.isPrivate || IsVendorDecorated(e.name) || IsGnuDecorated(e.name))
                continue;
            ++checked;
            auto found = declared.find(e.name);
            if (found == declared.end()) {
                ADD_FAILURE() << e.name << " is exported but no public header declares it (" << language << ")";
                continue;
            }
            const std::string expected = "_" + e.internal;  // _F@bytes
            EXPECT_EQ(std::set<std::string>{expected}, found->second)
                << e.name << " is exported as " << e.internal << " (" << language
                << "): a header declaration without __stdcall or with another argument size differs";
        }
        EXPECT_GT(checked, 60u) << language;
    }
}

TEST(ExportTable, EveryFunctionAPublicHeaderDeclaresIsExported)
{
    std::set<std::string> exported;
    for (const Export &e : ReadExportList())
        if (!e.isPrivate)
            exported.insert(e.name);
    for (const char *language : {"c", "cpp"}) {
        ClangDeclarations headers = PublicDeclarations(language);
        EXPECT_GT(headers.functions.size(), 60u) << language;
        for (const Declaration &d : headers.functions) {
            // The COM entry points are looked up by name; hosts never import them.
            if (d.name.rfind("Dll", 0) == 0)
                continue;
            EXPECT_TRUE(exported.count(d.name))
                << d.file << " declares " << d.name << " (" << d.type << "), which MOSKA.def does not export";
            EXPECT_NE(std::string::npos, d.type.find("__attribute__((stdcall))"))
                << d.name << " is declared " << d.type << " in " << d.file;
        }
    }
}

// The names a member gets in the vendor's ABI, from the vendor-ABI host's
// imports (llvm-nm). The host calls every member of the imported classes.
std::set<std::string> VendorHostImports()
{
    std::set<std::string> names;
    for (const std::string &line : Lines(ReadFile(std::string(CHECK_DIR) + "/vendor_host_imports.txt"))) {
        std::string name = Trim(line);
        if (name.rfind("U ", 0) == 0)
            name = Trim(name.substr(2));
        if (name.rfind("__imp_", 0) == 0)
            names.insert(name.substr(6));
    }
    return names;
}

TEST(ExportTable, EveryMemberOfAnImportedClassIsExportedUnderTheVendorsName)
{
    ClangDeclarations headers = PublicDeclarations("cpp");
    ASSERT_FALSE(headers.importedMembers.empty()) << "no dllimport class in the public headers";
    std::set<std::string> imports = VendorHostImports();
    std::set<std::string> vendorExports;
    for (const Export &e : ReadExportList())
        if (IsVendorDecorated(e.name))
            vendorExports.insert(e.name);

    std::set<std::string> memberNames;
    for (const Declaration &member : headers.importedMembers) {
        // The compiler's own name for the member, as the host links it. A
        // destructor is named ??1 where it is called (the AST gives the name
        // of the complete-object variant, which classes without virtual bases
        // never use).
        std::string name = member.decorated;
        if (member.kind == "CXXDestructorDecl") {
            name.clear();
            for (const std::string &imported : imports)
                if (imported.rfind("??1" + member.owner + "@@", 0) == 0)
                    name = imported;
        }
        EXPECT_TRUE(!name.empty() && imports.count(name))
            << member.owner << "::" << member.name << " (" << member.type << ", " << member.decorated
            << ") is not called by the vendor-ABI host, so its name is not checked";
        if (name.empty())
            continue;
        memberNames.insert(name);
        EXPECT_TRUE(vendorExports.count(name))
            << member.owner << "::" << member.name << " (" << member.type << ") is not exported as " << name;
    }
    for (const std::string &name : vendorExports)
        EXPECT_TRUE(memberNames.count(name)) << "MOSKA.def exports " << name << ", which no header member is";
    for (const std::string &imported : imports) {
        if (IsVendorDecorated(imported)) {
            EXPECT_TRUE(memberNames.count(imported)) << "the vendor-ABI host imports " << imported
                                                     << ", which is no member the headers declare";
        }
    }
}

// "#define NAME..." lines of a -dM dump, by name.
std::map<std::string, std::string> Macros(const std::string &file)
{
    std::map<std::string, std::string> macros;
    for (const std::string &line : Lines(ReadFile(std::string(CHECK_DIR) + "/" + file))) {
        if (line.rfind("#define ", 0) != 0)
            continue;
        size_t end = line.find_first_of(" (", 8);
        macros[line.substr(8, end == std::string::npos ? std::string::npos : end - 8)] = line;
    }
    return macros;
}

TEST(PublicHeaders, DefineOnlyTheirOwnMacrosAndChangeNoneOfThePlatforms)
{
    const char *const ownPrefixes[] = {"MOSKA_", "PRODUCT_", "VL_", "PDC_", "IProductIdentification_",
                                       "IProductExplanation_", "IProductWatch_"};
    for (const char *abi : {"vendor", "mingw"}) {
        for (const char *language : {"c", "cpp"}) {
            const std::string dump = std::string("macros_") + abi + "_" + language;
            std::map<std::string, std::string> platform = Macros(dump + "_platform.txt");
            std::map<std::string, std::string> withHeaders = Macros(dump + "_public.txt");
            ASSERT_GT(platform.size(), 50u) << dump;
            for (const auto &macro : platform) {
                auto after = withHeaders.find(macro.first);
                EXPECT_TRUE(after != withHeaders.end() && after->second == macro.second)
                    << dump << ": the public headers change " << macro.second << " into "
                    << (after == withHeaders.end() ? std::string("nothing") : after->second);
            }
            for (const auto &macro : withHeaders) {
                if (platform.count(macro.first))
                    continue;
                bool own = false;
                for (const char *prefix : ownPrefixes)
                    own = own || macro.first.rfind(prefix, 0) == 0;
                EXPECT_TRUE(own) << dump << ": the public headers leave behind " << macro.second;
            }
        }
    }
}

}  // namespace
