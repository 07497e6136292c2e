/*
 * Implements the recording dialog handler: each request is appended to calls (file and item
 * requests are also kept in full), then answered from the matching queue that the test filled,
 * front first. When a queue is empty, a message box answers its first button, print setup answers
 * false, and every other dialog answers as cancelled. Open and Save both go through ChosenFile,
 * which may first consume a scripted file type before taking a file.
 */
#include "RecordingHandler.h"

#include <QDialog>

namespace ui {

namespace {

// OK and OKCancel leave the switch and reach the final return, so both answer OK. For example,
// YesNoCancel answers Yes and AbortRetryIgnore answers Abort.
Answer FirstButton(Buttons buttons) {
    switch (buttons) {
        case Buttons::AbortRetryIgnore: return Answer::Abort;
        case Buttons::YesNoCancel:
        case Buttons::YesNo: return Answer::Yes;
        case Buttons::RetryCancel: return Answer::Retry;
        case Buttons::OK:
        case Buttons::OKCancel: break;
    }
    return Answer::OK;
}

// Pops and returns the front entry. An empty queue gives the fallback and stays empty.
template <typename T>
T Next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
}

// An empty queue and a std::nullopt entry both give std::nullopt, so a test can script a cancel
// between real answers. The swap moves the entry out before it is popped.
template <typename T>
std::optional<T> NextOrCancel(std::deque<std::optional<T>>& queue) {
    std::optional<T> value;
    if (!queue.empty()) {
        value.swap(queue.front());
        queue.pop_front();
    }
    return value;
}

}  // namespace

Answer RecordingHandler::Message(const MessageRequest& r) {
    // For messages, Call::text holds the message text. File calls put the filter there instead and
    // are the only calls that fill defaultName.
    calls.push_back({Kind::Message, r.title, r.text, r.icon, r.buttons, QString()});
    return Next(answers, FirstButton(r.buttons));
}

std::optional<QString> RecordingHandler::OpenFile(const FileRequest& r) {
    calls.push_back({Kind::OpenFile, r.title, r.filter, Icon::None, Buttons::OK, r.defaultName});
    fileRequests.push_back(r);
    return ChosenFile(r);
}

std::optional<QString> RecordingHandler::SaveFile(const FileRequest& r) {
    calls.push_back({Kind::SaveFile, r.title, r.filter, Icon::None, Buttons::OK, r.defaultName});
    fileRequests.push_back(r);
    return ChosenFile(r);
}

// With filterChoices {2} and files {"a.txt"}, type becomes 2. If onFilterChange then returns
// false, "a.txt" is returned and *chosenFilterIndex is set to 2.
std::optional<QString> RecordingHandler::ChosenFile(const FileRequest& r) {
    // The file type stays the one asked for unless the script picks another.
    int type = r.filterIndex;
    if (!filterChoices.empty()) {
        type = filterChoices.front();
        filterChoices.pop_front();
        // When the callback closes the dialog, no entry of files is consumed, so that file stays
        // queued for the next file dialog.
        if (r.onFilterChange && r.onFilterChange(type)) return std::nullopt;
    }
    std::optional<QString> file = NextOrCancel(files);
    // The chosen type is written only when a file is returned; a cancel leaves *chosenFilterIndex
    // untouched.
    if (file && r.chosenFilterIndex) *r.chosenFilterIndex = type;
    return file;
}

std::optional<QString> RecordingHandler::ChooseItem(const ItemRequest& r) {
    calls.push_back({Kind::Item, r.title, r.label, Icon::None, Buttons::OK, QString()});
    itemRequests.push_back(r);
    return NextOrCancel(items);
}

std::optional<QColor> RecordingHandler::ChooseColor(const ColorRequest& r) {
    calls.push_back({Kind::Color, r.title, QString(), Icon::None, Buttons::OK, QString()});
    return NextOrCancel(colors);
}

std::optional<QFont> RecordingHandler::ChooseFont(const FontRequest& r) {
    calls.push_back({Kind::Font, r.title, QString(), Icon::None, Buttons::OK, QString()});
    return NextOrCancel(fonts);
}

bool RecordingHandler::PrintSetup(QPrinter&, const QString& title) {
    calls.push_back({Kind::PrintSetup, title, QString(), Icon::None, Buttons::OK, QString()});
    return Next(printSetups, false);
}

// Returns copies of the Message calls in their recorded order; calls itself is unchanged.
std::vector<RecordingHandler::Call> RecordingHandler::Messages() const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.kind == Kind::Message) out.push_back(c);
    return out;
}

// The call is recorded before the script queue is checked. With no script left, the dialog is not
// touched and Rejected is returned.
int RecordingHandler::RunDialog(QDialog& dialog) {
    calls.push_back({Kind::Dialog, dialog.windowTitle(), QString(), Icon::None, Buttons::OK, QString()});
    if (dialogs.empty()) return QDialog::Rejected;
    auto script = std::move(dialogs.front());
    dialogs.pop_front();
    const int result = script(dialog);
    // Storing the script's result makes dialog.result() agree with the returned value.
    dialog.setResult(result);
    return result;
}

}  // namespace ui
