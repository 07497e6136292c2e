// Projects, a grid stand-in and file helpers for the export and print tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "CClassNames.h"
#include "CRegSettings.h"
#include "CSqlMachine.h"
#include "DisplayFixture.h"
#include "ExportContext.h"
#include "IGridPanel.h"

namespace exporttest {

using namespace treetest;

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string, which
// callers use for side files that do not exist.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the file's contents with the bytes as given and creates the file if absent. Binary mode
// keeps "\r\n" and every other byte unchanged.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// What a stock connection reads: each statement's rows, one text per row.
inline std::vector<std::string> Stock(const std::string& path, const std::string& sql) {
    // Reads through the plain sqlite3 library, as another program would, and sqlite3_open creates
    // the file if absent. Every statement in sql runs in turn and the rows of all of them land in
    // one list. A failing statement ends the run with the rows gathered so far, so a trailing
    // "SELECT 1" yields one row only if all before it succeeded.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::vector<std::string> out;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* to, int n, char** values, char**) {
            std::string row;
            // Values are joined with "|" and Null shows as "<Null>", so a row of 7 and Null reads
            // "7|<Null>".
            for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "<Null>");
            static_cast<std::vector<std::string>*>(to)->push_back(row);
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

// Counts every entry of dir, of any kind, without descending into subfolders.
inline size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// The grid panel as the export reads it: bound or not, and its row count.
class FakeGrid : public base::IGridPanel {
public:
    // The export sees a bound grid when rows is set, and takes count as its row count. Every other
    // member answers empty or does nothing.
    RecordsetPtr rows;
    int32_t count = 0;
    QString DatabaseName() const override { return {}; }
    void SetDatabaseName(const QString&) override {}
    void SetRecordSource(const QString&) override {}
    std::shared_ptr<base::IDataBrowse> DataBrowse() const override { return nullptr; }
    void SetDataBrowse(std::shared_ptr<base::IDataBrowse>) override {}
    DatabasePtr Database() const override { return nullptr; }
    RecordsetPtr RecordSet() const override { return rows; }
    int32_t RecordCount() const override { return count; }
    void Refresh() override {}
    QVariant GetTopRowValue(const QString&) const override { return {}; }
    void HoldColumn() override {}
    void ReleaseColumn() override {}
    void CopyCell() override {}
    void CopyRecord() override {}
    void ShowFind() override {}
    void Disconnect() override {}
    void SetSpecialSelectEnable(bool) override {}
};

// A generated project with its export context. Marks, predictions and the
// test range are set through the project's own connection.
struct WithApp {
    // Bases are built in the order they are listed, so this runs App() before GeneratedProject's
    // constructor in ExportProject.
    WithApp() { App(); }
};

class ExportProject : private WithApp, public GeneratedProject {
public:
    ExportProject(const std::string& tag, const std::vector<Column>& columns,
                  const std::vector<std::vector<Cell>>& rows, bool textKey = false)
        : GeneratedProject(tag, columns, rows, false, textKey), textKeys(textKey) {
        App();
        settings = std::make_shared<CRegSettings>();
        // The settings name carries the process id and tag, so concurrent runs and projects do not
        // share stored settings. LastProjectPath is the project's folder, where the save dialog is
        // expected to open.
        settings->SetAppName("ExportTest-" + std::to_string(::getpid()) + "-" + tag);
        settings->SaveSetting("Config", "LastProjectPath", dir);
        sql = std::make_shared<CSqlMachine>();
        sql->Initialize(dataDef, Project());
        ctx.project = Project();
        ctx.dataDef = dataDef;
        ctx.sqlMachine = sql;
        ctx.regSettings = settings;
        // ctx holds the addresses of trx and grid, so this object must stay where it was built
        // while ctx is used. trx starts empty and the tree export fills it.
        ctx.trx = &trx;
        ctx.grid = &grid;
    }
    // Removes the Config settings written for this run: LastProjectPath and any TextDelim.
    ~ExportProject() { settings->DeleteSetting("Config"); }

    // Shares the member project without ownership because the deleter does nothing. The pointer,
    // and ctx.project and sql that hold it, must not outlive this object.
    std::shared_ptr<CProject> Project() { return std::shared_ptr<CProject>(&project, [](CProject*) {}); }
    // Each call opens the project database and runs the statement there, so changes go through the
    // project's own connection.
    void Run(const std::string& sqlText) {
        DatabasePtr db = project.OpenProject(false);
        db->Execute(sqlText);
    }
    // Marks the rows whose key is listed (numeric keys, or row numbers of text keys).
    void Mark(std::initializer_list<int> keys) {
        for (int k : keys) Run("UPDATE Test SET Mark=-1 WHERE MainPrimaryKey=" + KeyText(k));
    }
    void Predict(int key, int classNumber) {
        Run("UPDATE Test SET Predicted=" + std::to_string(classNumber) + " WHERE MainPrimaryKey=" + KeyText(key));
    }
    void TestRange(const std::string& low, const std::string& high) {
        project.SaveConfig("TestKeyMin", low);
        project.SaveConfig("TestKeyMax", high);
    }
    void Delimiter(const std::string& code) { settings->SaveSetting("Config", "TextDelim", code); }
    // Builds a fresh CClassNames from the project and data definition on every call. It returns
    // the name at index among the output's classes.
    std::string ClassName(int16_t index) {
        CClassNames names;
        std::shared_ptr<CDataDef> def = dataDef;
        names.Initialize(&project, def);
        return names.Class(names.OutputClass(), index);
    }
    // Formats every message box recorded so far as "title | text", the form the tests compare
    // against.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.Messages()) out.push_back((m.title + " | " + m.text).toStdString());
        return out;
    }

    bool textKeys;
    std::shared_ptr<CRegSettings> settings;
    std::shared_ptr<CSqlMachine> sql;
    std::shared_ptr<CTRX> trx;
    FakeGrid grid;
    ExportContext ctx;

private:
    // Numeric keys go in as digits. Text keys are TextKey(k) in single quotes, so row 3 of a
    // text-keyed project is matched by its text, not by 3.
    std::string KeyText(int k) const { return textKeys ? "'" + TextKeyQuoted(k) + "'" : std::to_string(k); }
    static std::string TextKeyQuoted(int k) {
        std::string s = TextKey(size_t(k)), out;
        // Each single quote is doubled for SQL: a key a'b becomes a''b here, then 'a''b' in
        // KeyText.
        for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out;
    }
};

// A text input, a number input and the output: the database exports' table.
inline const std::vector<Column>& NameSizeKindColumns() {
    // Built once on the first call and shared by reference with every caller.
    static const std::vector<Column> cols = {
        {"Name", "TEXT", MatchType::Text},
        {"Size", "REAL", MatchType::Numeric},
        {"Kind", "TEXT", MatchType::Output},
    };
    return cols;
}

}  // namespace exporttest
