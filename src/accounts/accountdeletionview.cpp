#include "accounts/accountdeletionview.h"
