/*
 * Passes a factory, not a form, so no form exists before RunApplication starts.
 */
#include <memory>

#include "app/application.h"
#include "ui/main_form.h"

int main(int argc, char** argv) {
    return mailfolio::RunApplication(argc, argv,
                                     [] { return std::make_unique<mailfolio::TMainForm>(); });
}
