#include <QFile>
#include <QString>

#include <memory>

#include "app/application.h"
#include "ui/main_form.h"

int main(int argc, char** argv) {
    // "mailfolio FILE", as a file manager's open runs it: the file chosen.
    const QString file = argc >= 2 ? QFile::decodeName(argv[1]) : QString();
    return mailfolio::RunApplication(argc, argv, [&file] {
        auto form = std::make_unique<mailfolio::TMainForm>();
        if (!file.isEmpty()) form->Take(file);
        return form;
    });
}
