#include "accounts/usersettingview.h"
