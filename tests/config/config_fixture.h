// An engine and a configuration record over a fresh settings folder, file dialogs that answer
// in place of the user, and pictures made on disk by the tests.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/run_config.h"
#include "platform/message.h"
#include "test_support.h"
#include "widgets/bx_array.h"
#include "widgets/file_dialog_service.h"
#include "widgets/ui_scale.h"

namespace config_test {

// Answers every dialog with `files` (or `folder`), or cancels when `confirm` is false.
class FakeDialogs : public BrxImgUt::TFileDialogs {
public:
    bool OpenImages(QWidget*, BrxImgUt::TImgUtil*, std::string& file, std::vector<std::string>& fileList,
                    const std::string& title, const std::string& start, char, bool) override
    {
        return Answer(file, fileList, title, start);
    }
    bool OpenFiles(QWidget*, BrxImgUt::TImgUtil*, std::string& file, std::vector<std::string>& fileList,
                   const std::string& title, const std::string& start, const std::string&, const std::string&,
                   bool) override
    {
        return Answer(file, fileList, title, start);
    }
    // The chosen name comes from `files` too, so a test sets one path there before Save As. With
    // several, the last would be taken.
    bool SaveFile(QWidget*, BrxImgUt::TImgUtil*, std::string& file, const std::string& title,
                  const std::string& start, const std::string&, const std::string&, const std::string&) override
    {
        std::vector<std::string> unused;
        return Answer(file, unused, title, start);
    }
    // Answers from `folder`, not `files`, and leaves lastStart as it was, since no start folder is
    // passed in.
    bool SelectDir(QWidget*, BrxImgUt::TImgUtil*, std::string& chosen, const std::string& title, bool, bool*) override
    {
        ++calls;
        lastTitle = title;
        if (!confirm)
            return false;
        chosen = folder;
        return true;
    }
    bool ChooseFont(QWidget*, BrxImgUt::TFontChoice&, uint32_t) override { return false; }

    std::vector<std::string> files;
    std::string folder;
    bool confirm = true;
    int calls = 0;
    std::string lastTitle;
    std::string lastStart;

private:
    // Notes the call, title and start folder before deciding, so tests can read them after a
    // cancel as well. No files to give counts as a cancel, and the caller's arguments then stay
    // untouched.
    bool Answer(std::string& file, std::vector<std::string>& fileList, const std::string& title,
                const std::string& start)
    {
        ++calls;
        lastTitle = title;
        lastStart = start;
        if (!confirm || files.empty())
            return false;
        fileList.clear();
        // A single choice goes into `file` with an empty list. Several fill the list in the given
        // order, and `file` gets the last: for a.jpg and b.jpg the list holds both and `file` is
        // b.jpg.
        if (files.size() == 1) {
            file = files.front();
        } else {
            fileList = files;
            file = files.back();
        }
        return true;
    }
};

// Each test gets a fresh object of its own, so changes to the engine, record or dialogs don't
// carry over.
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<TEngineWithParts>(nullptr, 1);
        config = std::make_unique<TRunConfig>(*engine);
        ASSERT_TRUE(folder.isValid());
    }


    // What the engine (and the dialogs working for it) would have shown, oldest first.
    std::vector<std::string> Messages() { return engine->ctx->messages.Take(); }

    std::string Path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }

    std::string MakePicture(const std::string& name, int w = 40, int h = 30)
    {
        QImage picture(w, h, QImage::Format_RGB888);
        picture.fill(QColor(200, 40, 20));
        const std::string path = Path(name);
        // EXPECT is used because gtest's ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    // Adds row after row to an emptied selection through the selection model, so rows that are not
    // neighbours can be selected together.
    static void SelectRows(BxArray& list, std::initializer_list<int> rows)
    {
        list.clearSelection();
        for (int row : rows)
            list.selectionModel()->select(list.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Declared first, so the settings are in place before SetUp makes the engine and go only after
    // it. The record comes after the engine it was made from and is destroyed before it.
    quoril_test::ScopedSettings settings;
    QTemporaryDir folder;
    std::unique_ptr<TQuoEngine> engine;
    std::unique_ptr<TRunConfig> config;
    FakeDialogs dialogs;
};

}  // namespace config_test
