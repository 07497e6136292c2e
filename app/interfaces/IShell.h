// What panels, browse views and exports need of the main window, installed by
// the shell into the program's globals (AppGlobals.h) the way the services of
// app/project/AppServices.h are. A panel finds it there; with none installed
// the panel runs alone (its own tests, previews).
#pragma once

#include "AppServices.h"

#include <QString>
#include <QWidget>

#include <cstdint>

namespace base {

class IGridPanel;

// Its StatusText is the status bar's message panel, installed as the data model's app::IStatusText too.
class IShell : public app::IStatusText {
public:
    virtual ~IShell() = default;
    // The panel registered under key (exact, case-sensitive); null for any other key.
    virtual QWidget* AppPanel(const QString& key) = 0;
    // The panel registered as "DataGrid".
    virtual IGridPanel* GridPanel() = 0;
    // The main window (owner of dialogs; its size places the find window).
    virtual QWidget* MainWidget() = 0;
    // The status bar's row-count panel (-1 hides it).
    virtual void StatusRecordCount(int32_t count) = 0;
    // Runs a command of the menu-and-toolbar bar by tool name.
    virtual void MenuCommand(const QString& toolName) = 0;
    // The data-source dialog: a file path, an ODBC connect text, or "" when cancelled.
    virtual QString SelectDataSource() = 0;
    // Shows the field statistics of the open project.
    virtual void ShowFieldStats() = 0;
};

}  // namespace base
