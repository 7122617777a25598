// The declarations of clang's JSON AST dump that the export check compares
// with the export list: functions, and the members of classes declared
// dllimport, each with its decorated name and the file it is declared in.
//
// The dump writes a location's "file" only where it differs from the
// location written before it (locations inside "includedFrom" do not count),
// so the file of a declaration is known only by reading the dump in order.
#pragma once

#include <string>
#include <vector>

#include "tests/support/json_reader.h"

namespace abitest {

using moskatest::JsonValue;

struct Declaration {
    std::string kind;       // FunctionDecl, CXXMethodDecl, CXXConstructorDecl, CXXDestructorDecl
    std::string owner;      // the class, for members
    std::string name;
    std::string decorated;  // the name the object file uses ("mangledName")
    std::string type;       // with its calling convention, e.g. "int (int) __attribute__((stdcall))"
    std::string file;
};

class ClangDeclarations {
public:
    // Functions that are not inline or static, and members of dllimport classes.
    std::vector<Declaration> functions;
    std::vector<Declaration> importedMembers;

    explicit ClangDeclarations(const JsonValue &root) { visit(root, std::string()); }

private:
    static bool IsImported(const JsonValue &record)
    {
        const JsonValue *inner = record.find("inner");
        if (inner == nullptr)
            return false;
        for (const JsonValue &child : inner->items)
            if (child.str("kind") == "DLLImportAttr")
                return true;
        return false;
    }

    void visit(const JsonValue &value, const std::string &importedClass)
    {
        if (value.kind == JsonValue::Array) {
            for (const JsonValue &item : value.items)
                visit(item, importedClass);
            return;
        }
        if (value.kind != JsonValue::Object)
            return;

        const std::string kind = value.str("kind");
        std::string innerClass = importedClass;
        if (kind == "CXXRecordDecl" && !value.flag("isImplicit"))
            innerClass = IsImported(value) ? value.str("name") : std::string();

        std::string file;
        for (const auto &member : value.members) {
            if (member.first == "includedFrom")
                continue;
            if (member.first == "file" && member.second.kind == JsonValue::String) {
                lastFile_ = member.second.utf8();
                continue;
            }
            visit(member.second, member.first == "inner" ? innerClass : importedClass);
            if (member.first == "loc")
                file = lastFile_;
        }

        if (value.find("id") == nullptr || value.flag("isImplicit"))
            return;
        Declaration d;
        d.kind = kind;
        d.name = value.str("name");
        d.decorated = value.str("mangledName");
        if (const JsonValue *type = value.find("type"))
            d.type = type->str("qualType");
        d.file = file;
        if (kind == "FunctionDecl") {
            if (value.flag("inline") || value.str("storageClass") == "static")
                return;
            functions.push_back(d);
        } else if ((kind == "CXXMethodDecl" || kind == "CXXConstructorDecl" || kind == "CXXDestructorDecl") &&
                   !importedClass.empty()) {
            d.owner = importedClass;
            importedMembers.push_back(d);
        }
    }

    std::string lastFile_;
};

}  // namespace abitest
