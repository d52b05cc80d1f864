// The developers' take-sheet converter: turns the recording take sheets of a developer folder into
// dialog-editor lists and remapping lists. Plain globals of the miscellaneous collection.
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptEngineFunctions.h"

// Part of the miscellaneous collection (entered with it, see ScriptManager.cpp).
LuaFunctionCollection gLuaCollectionLuaTakeSheet;

namespace {

String sTakeSheetFolder;

// Sheets B to I: the input, the dialog-editor output and the remapping output of each.
struct TakeSheetFiles {
    const char* mpInput;
    const char* mpDialogOutput;
    const char* mpRemapOutput;
};
constexpr TakeSheetFiles kSheets[] = {
    {"script_corvane_B_takesheet.csv", "DialogEditorData_b.txt", "MorvetRemapper_b.txt"},
    {"script_corvane_C_takesheet.csv", "DialogEditorData_c.txt", "MorvetRemapper_c.txt"},
    {"script_corvane_D_takesheet.csv", "DialogEditorData_d.txt", "MorvetRemapper_d.txt"},
    {"script_corvane_E_takesheet.csv", "DialogEditorData_e.txt", "MorvetRemapper_e.txt"},
    {"script_corvane_F_takesheet.tsv", "DialogEditorData_f.txt", "MorvetRemapper_f.txt"},
    {"script_corvane_G_takesheet.tsv", "DialogEditorData_g.txt", "MorvetRemapper_g.txt"},
    {"script_corvane_H_takesheet.tsv", "DialogEditorData_h.txt", "MorvetRemapper_h.txt"},
    {"script_corvane_I_takesheet.tsv", "DialogEditorData_i.txt", "MorvetRemapper_i.txt"},
};

// The line's text in the loaded language databases, for the localizations the holding database plays; the
// empty text when no enabled database holds the line. The id is the sheet's number as a line id.
std::string LanguageLineText(long lineId) {
    Ptr<LanguageDB> db;
    const LanguageRes* line = LanguageDB::FindResourceGlobal(static_cast<unsigned int>(lineId), &db, false);
    if (line == nullptr || !db) return std::string();
    const String& text = line->GetText(db->GetActiveLocalizations(), false);
    return std::string(text.c_str(), text.size());
}

const std::string& FieldOf(const std::vector<std::string>& fields, size_t column) {
    static const std::string kEmpty;
    return column < fields.size() ? fields[column] : kEmpty;
}

std::string PathIn(const char* name) {
    std::string path(sTakeSheetFolder.c_str(), sTakeSheetFolder.size());
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

bool EndsWithCsv(const char* name) {
    const size_t length = std::strlen(name);
    return length >= 3 && std::strcmp(name + length - 3, "csv") == 0;
}

bool WriteAll(FILE* file, const std::string& text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

int luaPlovFunc2(lua_State* L) {
    ScriptEngineFunctions::ConvertTakeSheets();
    return lua_gettop(L);
}

LuaFunctionRegObject luaPlovFuncRegObject(gLuaCollectionLuaTakeSheet, luaKeepArguments, "PlovFunc");
LuaFunctionRegObject luaPlovFunc2RegObject(gLuaCollectionLuaTakeSheet, luaPlovFunc2, "PlovFunc2");
LuaFunctionRegObject luaPlovFunc3RegObject(gLuaCollectionLuaTakeSheet, luaKeepArguments, "PlovFunc3");

}  // namespace

namespace ScriptEngineFunctions {

std::string (*TakeSheetConverter::spLineText)(long lineId) = &LanguageLineText;

void SetTakeSheetFolder(const String& folder) { sTakeSheetFolder = folder; }
const String& GetTakeSheetFolder() { return sTakeSheetFolder; }

TakeSheetConverter::TakeSheetConverter(bool commaSeparated)
    : mSeparator(commaSeparated ? ',' : '\t'),
      mExchangeColumn(commaSeparated ? 1 : 0),
      mFileColumn(commaSeparated ? 0 : 1) {}

void TakeSheetConverter::ConvertRow(const char* row, size_t length) {
    length = strnlen(row, length);
    // Each field ends at a separator; the text after the last separator is not a field.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (row[i] == mSeparator) {
            fields.emplace_back(row + start, i - start);
            start = i + 1;
        }
    }
    bool laterFieldSet = false;
    for (size_t c = 1; c < fields.size(); ++c) laterFieldSet = laterFieldSet || !fields[c].empty();

    if (!FieldOf(fields, mExchangeColumn).empty()) {
        mExchangeRow = fields;
        mCounter = 0;
    }
    const std::string& exchange = FieldOf(mExchangeRow, mExchangeColumn);
    const std::string& file = FieldOf(fields, mFileColumn);
    if (!file.empty()) {
        ++mCounter;
        mRemapOut += "MorvetFile\t" + file + "\t" + exchange + "_" + std::to_string(mCounter) + "\n";
    }
    if (mCounter < 1 || !laterFieldSet) return;
    for (size_t c = 2; c < fields.size(); ++c) {
        if (fields[c].empty()) continue;
        const std::string& lineId = FieldOf(mExchangeRow, c);
        const std::string text = spLineText ? spLineText(std::atol(lineId.c_str())) : std::string();
        mDialogOut += "Exchange\t" + exchange + "_" + std::to_string(mCounter) + "\t";
        mDialogOut += "Line ID\t" + lineId + "\t" + fields[c];
        mDialogOut += "\t" + text + "\n";
    }
}

int ConvertTakeSheets() {
    if (sTakeSheetFolder.empty()) return 0;
    int converted = 0;
    for (const TakeSheetFiles& sheet : kSheets) {
        FILE* input = std::fopen(PathIn(sheet.mpInput).c_str(), "r");
        if (!input) continue;
        FILE* dialog = std::fopen(PathIn(sheet.mpDialogOutput).c_str(), "w");
        FILE* remap = std::fopen(PathIn(sheet.mpRemapOutput).c_str(), "w");
        if (dialog && remap) {
            TakeSheetConverter converter(EndsWithCsv(sheet.mpInput));
            char line[4096];
            bool written = true;
            while (written && std::fgets(line, sizeof(line), input)) {
                converter.ConvertRow(line, std::strlen(line));
                written = WriteAll(remap, converter.mRemapOut) && WriteAll(dialog, converter.mDialogOut);
                converter.mRemapOut.clear();
                converter.mDialogOut.clear();
            }
            converted += written ? 1 : 0;
        }
        if (remap) std::fclose(remap);
        if (dialog) std::fclose(dialog);
        std::fclose(input);
    }
    return converted;
}

}  // namespace ScriptEngineFunctions
