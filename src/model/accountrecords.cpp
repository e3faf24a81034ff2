/*
 * Instantiates the account records' field coding, which the header declares extern.
 */
#include "model/accountrecords.h"

VEMOR_INSTANTIATE_CODING(AppUser)
VEMOR_INSTANTIATE_CODING(SavedCredential)
VEMOR_INSTANTIATE_CODING(VemorAuth)
