// The grid over a project that ModelFixture made: the browse SQL, a grid shown
// at a size that holds a page, and the project's data reached as a linked
// SQLite file or, through the SQLite ODBC driver, as an ODBC source.
#pragma once

#include "CBrowseGrid.h"
#include "CSqlMachine.h"
#include "MBrowseViews.h"
#include "UGrid.h"
#include "model_fixture.h"

#include <cstdlib>
#include <fstream>
#include <string>

class GridOverProject : public ModelFixture {
protected:
    static constexpr const char* kOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

    std::shared_ptr<CSqlMachine> sql = std::make_shared<CSqlMachine>();
    std::unique_ptr<UGrid> grid;

    void TearDown() override {
        grid.reset();
        if (project) project->CloseProject();
        ::unsetenv("ODBCSYSINI");
        ::unsetenv("ODBCINI");
        ::unsetenv("TESSARY_CACHE");
    }

    // The file as the ODBC source "rows", its copies kept in a cache folder of the test's own.
    std::string OdbcSourceOver(const std::string& file) {
        const std::string folder = dir.path().toStdString();
        std::ofstream(folder + "/odbcinst.ini") << "[Lite]\nDriver=" << kOdbcDriver << "\n";
        std::ofstream(folder + "/odbc.ini") << "[rows]\nDriver=Lite\nDatabase=" << file << "\n";
        ::setenv("ODBCSYSINI", folder.c_str(), 1);
        ::setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
        ::setenv("TESSARY_CACHE", (folder + "/cache").c_str(), 1);
        return "ODBC;DSN=rows";
    }

    // The browse SQL of all data and a grid for it, shown but not yet given it.
    void OpenGrid() {
        sql->Initialize(def, project);
        sql->SetBrowseType(0);
        grid = std::make_unique<UGrid>();
        grid->resize(900, 500);
        grid->SetDatabaseName(QString::fromStdString(project->FileName()));
        grid->show();
    }

    void Show() {
        grid->SetRecordSource(QString::fromStdString(sql->GetSql()));
        if (!grid->DataBrowse()) grid->SetDataBrowse(MBrowseViews::NewBrowseView(sql->BrowseType(), def, project));
    }

    CBrowseModel* Model() const { return grid->Grid()->Model(); }

    int Column(const std::string& name) const {
        const auto& cols = Model()->Columns();
        for (int i = 0; i < int(cols.size()); ++i)
            if (cols[size_t(i)].dataField == QString::fromStdString(name)) return i;
        return -1;
    }
};
