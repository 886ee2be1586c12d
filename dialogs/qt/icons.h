#pragma once
// The dialogs' icons: thirteen of our own, drawn here (nothing is read from files at run time),
// and the desktop's icon for a file by the type its name suggests.

#include <QIcon>
#include <QString>
#include <span>
#include <string_view>

namespace velm::dialogs::qt {

// "MsgDlgIcon", "SendIcon", "AttachIcon", "CutIcon", "CopyIcon", "PasteIcon", "UndoIcon",
// "HighImpIcon", "NormImpIcon", "LowImpIcon", "ReplyIcon", "ReplyAllIcon", "ForwardIcon".
std::span<const std::string_view> OwnIconNames();

// One of our icons, at 16, 32 and 48 pixels; a null icon for any other name.
QIcon OwnIcon(std::string_view name);

// The name of the desktop's icon for files named so, by name only (the file need not exist):
// the MIME type's icon name when the theme has it, else its generic icon name, else
// "text-x-generic". "report.pdf" -> "application-pdf".
QString FileTypeIconName(const QString& file_name);

// That icon from the desktop's theme; without a theme (or without that icon in it) the
// generic file icon of the style. Never null.
QIcon FileTypeIcon(const QString& file_name);

} // namespace velm::dialogs::qt
