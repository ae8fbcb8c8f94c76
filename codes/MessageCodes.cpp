/*
 * Defines the application's signature and identity; both carry the same signature string.
 */
#include "codes/MessageCodes.h"

const char* MY_SIG = "application/x-vnd.mevu-Orlo";

const AppIdentity kOrloIdentity = {"application/x-vnd.mevu-Orlo", "orlo", "orlo"};
