/*
 * Instantiates the field coding of the client records in one place.
 */
#include "model/clientrecords.h"

VEMOR_INSTANTIATE_CODING(Client)
VEMOR_INSTANTIATE_CODING(ClientFinance)
VEMOR_INSTANTIATE_CODING(ClientDepositLog)
