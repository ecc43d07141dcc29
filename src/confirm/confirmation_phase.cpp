#include "confirm/confirm_phase.h"

#include "platform/path_text.h"
#include "platform/platform_services.h"
#include "platform/removal_rights.h"
#include "product/product_names.h"

const char QuestionStart[] = "This will uninstall ";
const int QuestionSize = 300;
// Long enough for a product that asks its user whether to save changes before it closes.
const DWORD ProductCloseTimeoutMs = 30000;

// Asks the product's first window to close and waits until its process has ended: a running
// program's files cannot be deleted, and a product that saves its settings on the way out
// would bring back its key after the cleanup. The process is opened before the message goes,
// while its window surely exists; one that cannot be opened is not waited for.
int CloseRunningApplication()
{
    HWND productWindow = FindWindowA(ProductTag, 0);
    if (!productWindow) {
        return 1;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(productWindow, &processId);
    HANDLE process = processId ? OpenProcess(SYNCHRONIZE, FALSE, processId) : 0;
    PostMessageA(productWindow, WM_CLOSE, 0, 0);
    if (process) {
        WaitForSingleObject(process, ProductCloseTimeoutMs);
        CloseHandle(process);
    }
    return 1;
}

// Cancel leaves everything as it was; any other answer, a failed box included, goes on, where
// the run may remove the product: a run without the rights stops before the product is closed.
void RunConfirmationPhase()
{
    char question[QuestionSize];
    CopyText(question, QuestionSize, QuestionStart);
    AppendText(question, QuestionSize, DisplayName);
    AppendText(question, QuestionSize, ".");
    if (MessageBoxA(0, question, DisplayName, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL ||
        !ConfirmRemovalRights(0)) {
        return;
    }
    CloseRunningApplication();
    // The copy takes the uninstall entry away once it is sure to remove the product: after a
    // failed hand-off, or a copy that refuses its folder, nothing has been removed, the product
    // is still listed and the user can try again from there.
    RelaunchFromTemp();
}
