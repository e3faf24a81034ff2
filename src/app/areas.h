#pragma once

#include <memory>

class AccountsData;
class AppNavigator;
class ClientsData;
class FirestoreManager;
class Navigator;
class OrdersData;
class Session;
class ShippingData;

// What the composition root hands the shell: the store, its session, each area's data object and
// the one Navigator over them. Every area's data object is made here once, over the store, and lives
// as long as the store.
struct Areas {
    explicit Areas(FirestoreManager &store);
    ~Areas();
    Areas(const Areas &) = delete;
    Areas &operator=(const Areas &) = delete;

    FirestoreManager &store;
    Session &session;
    std::unique_ptr<OrdersData> orders;
    std::unique_ptr<ShippingData> shipping;
    Navigator &navigator() const;

    std::unique_ptr<ClientsData> clients;
    std::unique_ptr<AccountsData> accounts;

private:
    std::unique_ptr<AppNavigator> m_navigator;
};
