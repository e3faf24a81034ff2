#pragma once

#include <memory>

class AccountsData;
class AppNavigator;
class ClientsData;
class DashboardData;
class DocumentsData;
class FinanceData;
class FirestoreManager;
class MaintenanceData;
class Navigator;
class OrdersData;
class PaymentsData;
class ProductsData;
class PurchasingData;
class ReportsData;
class Session;
class SettingsData;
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
    // Before the orders' data, which reads its rates.
    std::unique_ptr<FinanceData> finance;
    std::unique_ptr<OrdersData> orders;
    std::unique_ptr<ShippingData> shipping;
    Navigator &navigator() const;

    std::unique_ptr<DocumentsData> documents;
    std::unique_ptr<PaymentsData> payments;
    std::unique_ptr<DashboardData> dashboard;
    std::unique_ptr<ProductsData> products;
    std::unique_ptr<PurchasingData> purchasing;
    std::unique_ptr<ClientsData> clients;
    std::unique_ptr<AccountsData> accounts;
    std::unique_ptr<MaintenanceData> maintenance;
    std::unique_ptr<ReportsData> reports;
    std::unique_ptr<SettingsData> settings;

private:
    std::unique_ptr<AppNavigator> m_navigator;
};
