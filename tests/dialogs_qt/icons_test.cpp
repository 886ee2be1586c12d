/*
 * Judges the dialogs' icons by what they draw rather than by their being present. The own icons
 * are listed by name, rendered at 16 and 32 pixels, checked for painted and empty pixels, and
 * hashed to show that no two look alike. The file type icons are looked up by file name alone, so
 * no file has to exist.
 */
#include "icons.h"

#include <QImage>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velm::dialogs::qt {
namespace {

TEST(DialogIcons, ThirteenOwnIconsEachItsOwnPictureInEverySize) {
    const std::set<std::string_view> expected = {
        "MsgDlgIcon", "SendIcon",     "AttachIcon",  "CutIcon",     "CopyIcon",
        "PasteIcon",  "UndoIcon",     "HighImpIcon", "NormImpIcon", "LowImpIcon",
        "ReplyIcon",  "ReplyAllIcon", "ForwardIcon"};
    const auto names = OwnIconNames();
    // A set hides a name that is listed twice, but such a name would draw the same picture twice
    // and fail the count at the end.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
    std::set<size_t> pictures;
    for (std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        const QIcon icon = OwnIcon(name);
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 32}) {
            const QImage image = icon.pixmap(size, size).toImage();
            EXPECT_EQ(image.size(), QSize(size, size));
            // Something is drawn, and not everywhere.
            int painted = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    painted += qAlpha(image.pixel(x, y)) > 0;
            }
            // At 16 pixels 256 / 20 is 12, so at least 13 pixels must be painted; at 32 pixels
            // 1024 / 20 is 51, so at least 52.
            EXPECT_GT(painted, size * size / 20);
            EXPECT_LT(painted, size * size);
        }
        const QImage picture = icon.pixmap(32, 32).toImage();
        // Only the 32 pixel picture goes into the comparison, as a hash of its raw pixel bytes.
        pictures.insert(qHash(
            QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes())));
    }
    EXPECT_EQ(pictures.size(), names.size()) << "two icons share a picture";
}

TEST(DialogIcons, AnUnknownNameHasNoIcon) {
    EXPECT_TRUE(OwnIcon("NoSuchIcon").isNull());
    EXPECT_TRUE(OwnIcon("").isNull());
}

TEST(DialogIcons, EveryFileNameHasAnIcon) {
    for (const char* name : {"report.pdf", "notes.txt", "README", "", "archive.tar.gz",
                             "weird.zzqqxx", ".profile", "x_y_z.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileTypeIcon(name).isNull());
        EXPECT_FALSE(FileTypeIconName(name).isEmpty());
    }
}

TEST(DialogIcons, TheIconNameFollowsTheTypeTheNameSuggests) {
    EXPECT_EQ(FileTypeIconName("report.pdf"), "application-pdf");
    EXPECT_EQ(FileTypeIconName("REPORT.PDF"), "application-pdf");
    EXPECT_EQ(FileTypeIconName("notes.txt"), "text-plain");
    // An extension that no type claims falls back to the generic name, so the caller still has an
    // icon to ask for.
    EXPECT_EQ(FileTypeIconName("weird.zzqqxx"), "text-x-generic");
}

} // namespace
} // namespace velm::dialogs::qt
