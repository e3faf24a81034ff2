#include "accounts/teamsettingview.h"
