/*
 * Makes and recognises the Cancelled error a dismissed dialog returns.
 */
#include "platform/dialogs.h"

namespace rix::platform {

Error DialogCanceled() { return Error("dialog canceled", common::errors::Kind::Cancelled); }

bool IsDialogCanceled(const Error& e) { return common::errors::isKind(e, common::errors::Kind::Cancelled); }

}  // namespace rix::platform
