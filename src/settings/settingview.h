#pragma once

#include "model/teamrecords.h"
#include "settings/settingcatalog.h"

#include <QWidget>
#include <functional>
#include <optional>

class Navigator;
class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class Session;
class SettingsData;

// The settings screen: a category picker, the category's tiles on the left and the chosen page on
// the right. Pages edit the published team in place; the page that goes (another tile, another
// category, the screen closing) runs its leave action, which stores what the page edits.
class SettingView : public QWidget {
    Q_OBJECT
public:
    SettingView(Session &session, SettingsData &data, Navigator &navigator, QWidget *parent = nullptr);
    ~SettingView() override;

    settingCat setType() const { return m_setType; }
    void setSetType(settingCat category);
    detailType presentDetail() const { return m_presentDetail; }
    void setPresentDetail(detailType page);
    // The picker's texts and the tiles' texts as shown.
    QStringList pickerItems() const;
    QStringList tileTitles() const;
    QWidget *detail() const { return m_page; }
    QString nextClientId() const { return m_nextClientId; }

private:
    void rebuildPicker();
    void rebuildTiles();
    QWidget *buildPage(detailType page);
    void leavePage();
    // Another copy's write of the team arrived: the shown page's unsaved edits stay over it.
    void keepUnsavedEdits();

    Session &m_session;
    SettingsData &m_data;
    Navigator &m_navigator;
    settingCat m_setType = settingCat::team;
    detailType m_presentDetail = detailType::none;
    QString m_nextClientId = QStringLiteral("1");
    // The counter the next-client-number page showed when it opened.
    std::optional<qint64> m_shownClientId;
    QList<std::pair<settingCat, QString>> m_categories;
    QHBoxLayout *m_picker;
    QButtonGroup *m_pickerGroup;
    QLabel *m_heading;
    QGridLayout *m_tiles;
    QVBoxLayout *m_detail;
    QWidget *m_page = nullptr;
    std::function<void()> m_leave;
    // The team as the shown page started from, and as last published, while the page may hold
    // unsaved edits.
    std::optional<AppTeam> m_editBase;
    AppTeam m_lastSeen;
};
