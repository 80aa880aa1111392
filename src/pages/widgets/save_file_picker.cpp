#include "pages/widgets/save_file_picker.h"

#include <QFileDialog>

namespace vedurix {
namespace {
class SystemSaveFilePicker : public SaveFilePicker {
public:
    QString chooseSaveFile(QWidget *parent, const QString &title, const QString &suggestedPath) override {
        return QFileDialog::getSaveFileName(parent, title, suggestedPath);
    }
};
} // namespace

SaveFilePicker &SaveFilePicker::system() {
    static SystemSaveFilePicker picker;
    return picker;
}

} // namespace vedurix
