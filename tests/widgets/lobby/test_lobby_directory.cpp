// The lobby's user and room directories as datagrams drive them: who gets listed, who
// gets answered and where, goodbyes, and the room list's rules.

#include "CPrivateChatDlg.h"
#include "CRoomDlg.h"
#include "LobbyFixture.h"
#include "LobbyTestUtil.h"
#include "LobbyTexts.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QTextDocument>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace lobbytest;

namespace {

// A room window that remembers who left, so the lobby's hand-over can be seen.
class SpyRoomDlg : public CRoomDlg {
public:
    explicit SpyRoomDlg(QWidget* parent) : CRoomDlg(parent) {}
    // Records the leaver instead of running the base handler, so a test sees each hand-over from
    // the lobby without the room window's own reaction to it.
    void OnMemberLeave(const UserEntry& leaver) override { leavers.push_back(leaver); }
    std::vector<UserEntry> leavers;
};

// Helpers that read the lobby's user list through its model, column 0, and compare it with the
// directory kept in theProfile.m_users.
class UserDirectoryTest : public LobbyTest {
protected:
    int UserRows() const { return m_lobby->UserList()->model()->rowCount(); }
    QString UserRow(int row) const
    {
        return m_lobby->UserList()->model()->index(row, 0).data().toString();
    }
    // Each row's text and icon, to compare with what a rebuild shows.
    QStringList Shown() const
    {
        QStringList rows;
        const QAbstractItemModel* model = m_lobby->UserList()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex i = model->index(row, 0);
            rows << i.data().toString() + QString::number(i.data(Qt::DecorationRole)
                                                              .value<QIcon>()
                                                              .cacheKey());
        }
        return rows;
    }
    // The directory's own order, as display keys decoded from GBK. A row-by-row update must keep
    // the view in exactly this order.
    QStringList Listed() const
    {
        QStringList keys;
        for (const UserEntry& u : theProfile.m_users)
            keys << FromGbk(UserKey(u));
        return keys;
    }
};

TEST_F(UserDirectoryTest, HelloIsListedAndAnsweredAtTheRecordsAddressOnce)
{
    // One new peer's hello yields one row and exactly one PT_HELLO_ACK. The answer goes to the
    // address in the record and carries theProfile.m_self.
    Start();
    const UserEntry peer = MakeUser("peer", "127.0.0.9", 1);
    Hello(peer);
    ASSERT_EQ(UserRows(), 1);
    EXPECT_EQ(UserRow(0), QStringLiteral("peer 127.0.0.9"));
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ip, "127.0.0.9");
    EXPECT_EQ(sent[0].decoded.type, PT_HELLO_ACK);
    EXPECT_TRUE(SameUser(sent[0].decoded.user, theProfile.m_self));

    // A repeat hello and an answer from a peer who is already listed change neither the list nor
    // the send queue.
    Hello(peer); // already listed: not added, not answered
    Deliver(EncodeUser(PT_HELLO_ACK, peer));
    EXPECT_EQ(UserRows(), 1);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(UserDirectoryTest, SameNickAndAddressWithOtherSexIsASecondRow)
{
    // Sex is part of a user's identity but not of the row text. Two records that differ only in
    // sex give two rows that read the same, and each hello gets its own answer, so two are sent.
    Start();
    Hello(MakeUser("twin", "127.0.0.5", 0));
    Hello(MakeUser("twin", "127.0.0.5", 1));
    ASSERT_EQ(UserRows(), 2);
    EXPECT_EQ(UserRow(0), UserRow(1));
    EXPECT_EQ(TakeSent().size(), 2u);
}

TEST_F(UserDirectoryTest, AnswerIsOnlyAddedAndOwnHelloListsTheUser)
{
    Start(false); // answers and hellos are handled before the gate opens
    Deliver(EncodeUser(PT_HELLO_ACK, MakeUser("old", "127.0.0.4")));
    Hello(theProfile.m_self);
    ASSERT_EQ(UserRows(), 2);
    EXPECT_EQ(UserRow(1), QStringLiteral("me 127.0.0.1"));
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u); // the own hello is answered, to itself
    EXPECT_EQ(sent[0].ip, "127.0.0.1");
}

TEST_F(UserDirectoryTest, HostAnswersHelloWithItsRoom)
{
    // OnCreateRoom announces the room. TakeSent discards that, so only the reply to the newcomer
    // is counted.
    Start();
    m_lobby->OnCreateRoom();
    TakeSent();
    Hello(MakeUser("newcomer", "127.0.0.7"));
    // While hosting, the answer to a hello is the room itself: one PT_ROOM_INFO carrying m_myRoom
    // from ResetProfile, and no separate PT_HELLO_ACK.
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_INFO);
    EXPECT_EQ(sent[0].ip, "127.0.0.7");
    EXPECT_EQ(FieldText(sent[0].decoded.room.name), "myroom");
    EXPECT_EQ(FieldText(sent[0].decoded.room.intro), "my intro");
}

TEST_F(UserDirectoryTest, GoodbyeRemovesFirstMatchOnlyAndUnknownChangesNothing)
{
    Start();
    const UserEntry a = MakeUser("a", "127.0.0.2");
    const UserEntry b = MakeUser("b", "127.0.0.3");
    Hello(a);
    Hello(b);
    Hello(MakeUser("c", "127.0.0.4"));
    // A goodbye must match sex as well. "b" with sex 1 was never listed, so all three rows stay.
    Deliver(EncodeUser(PT_BYE, MakeUser("b", "127.0.0.3", 1))); // other sex: not listed
    EXPECT_EQ(UserRows(), 3);
    Deliver(EncodeUser(PT_BYE, b));
    ASSERT_EQ(UserRows(), 2);
    EXPECT_EQ(UserRow(0), QStringLiteral("a 127.0.0.2"));
    EXPECT_EQ(UserRow(1), QStringLiteral("c 127.0.0.4"));
    // Leaving clears the duplicate check, so the same record is accepted again and appended after
    // c.
    Hello(b); // known again after leaving
    EXPECT_EQ(UserRows(), 3);
}

TEST_F(UserDirectoryTest, RowByRowChangesShowWhatARebuildShowsAndKeepTheSelection)
{
    // Trace of the list: a, b, twin after the answer, then c. The duplicate b and the goodbye with
    // sex 2 change nothing. The goodbye for b (sex 0) leaves a, twin, c. The room makes d known,
    // and b returns last, giving a, twin, c, d, b.
    Start();
    int resets = 0;
    // Counts model resets. Every change below must arrive as row inserts and removals, so only
    // RefreshUserList may reset.
    QObject::connect(m_lobby->UserList()->model(), &QAbstractItemModel::modelAboutToBeReset,
                     [&] { ++resets; });
    const UserEntry a = MakeUser("a", "127.0.0.2");
    const UserEntry b = MakeUser("b", "127.0.0.3");
    const UserEntry twin = MakeUser("b", "127.0.0.3", 1);
    const UserEntry c = MakeUser("c", "127.0.0.4");
    const UserEntry d = MakeUser("d", "127.0.0.5", 1);
    Hello(a);
    Hello(b);
    Deliver(EncodeUser(PT_HELLO_ACK, twin));
    Hello(c);
    Hello(b);                                              // duplicate
    Deliver(EncodeUser(PT_BYE, MakeUser("b", "127.0.0.3", 2))); // unknown sex
    Deliver(EncodeUser(PT_BYE, b));                        // first of the shared key
    Deliver(EncodeRoom(PT_ROOM_INFO, MakeRoom("r", d)));   // creator made known
    Hello(b);                                              // back, at the end
    EXPECT_EQ(Listed(), (QStringList{"a 127.0.0.2", "b 127.0.0.3", "c 127.0.0.4",
                                     "d 127.0.0.5", "b 127.0.0.3"}));
    QStringList texts;
    for (int row = 0; row < UserRows(); ++row)
        texts << UserRow(row);
    EXPECT_EQ(texts, Listed());
    EXPECT_EQ(resets, 0);
    const QStringList before = Shown();
    m_lobby->RefreshUserList();
    EXPECT_EQ(Shown(), before);

    // The selected user stays selected while a row before it goes, and goes with its row.
    m_lobby->UserList()->selectionModel()->setCurrentIndex(
        m_lobby->UserList()->model()->index(2, 0), QItemSelectionModel::ClearAndSelect); // c
    // Removing row 0 moves c from row 2 to row 1, and the selection follows it.
    Deliver(EncodeUser(PT_BYE, a));
    EXPECT_EQ(m_lobby->UserList()->currentIndex().row(), 1);
    m_lobby->OnDblclkUserList();
    ASSERT_EQ(m_lobby->ChatWindows().size(), 1u);
    EXPECT_TRUE(SameUser(m_lobby->ChatWindows()[0]->m_peer, c));
    // Removing the selected row clears the selection. The next double click therefore finds no
    // user and opens no chat.
    Deliver(EncodeUser(PT_BYE, c));
    EXPECT_TRUE(m_lobby->UserList()->selectionModel()->selectedIndexes().isEmpty());
    m_lobby->OnDblclkUserList(); // nothing selected: no second window
    EXPECT_EQ(m_lobby->ChatWindows().size(), 1u);
    EXPECT_EQ(Listed(), (QStringList{"b 127.0.0.3", "d 127.0.0.5", "b 127.0.0.3"}));
    // After a and c leave, the twin heads the list. Its text and female icon match what row 1
    // showed before the refresh.
    EXPECT_EQ(UserRow(0), QStringLiteral("b 127.0.0.3")); // the twin, female icon
    EXPECT_EQ(Shown()[0], before[1]);
    EXPECT_EQ(resets, 1); // only the explicit refresh
}

TEST_F(UserDirectoryTest, UserListPlacesRowsInLinesAndFindsTheRowUnderTheMouse)
{
    Start();
    m_lobby->show();
    for (int i = 0; i < 300; ++i)
        Deliver(EncodeUser(PT_HELLO_ACK,
                           MakeUser(("u" + std::to_string(i)).c_str(),
                                    ("127.0.1." + std::to_string(i % 250 + 1)).c_str(), i % 2)));
    QApplication::processEvents(); // the delayed layout
    QListView* view = m_lobby->UserList();
    const QAbstractItemModel* model = view->model();
    // Counts how many rows share the first row's top edge, which gives the number of items per
    // line. Row `columns` must begin the next line at the same left edge.
    int columns = 1;
    while (view->visualRect(model->index(columns, 0)).top() ==
           view->visualRect(model->index(0, 0)).top())
        ++columns;
    ASSERT_GT(columns, 1);
    EXPECT_EQ(view->visualRect(model->index(columns, 0)).left(),
              view->visualRect(model->index(0, 0)).left());
    // The centre of each drawn rect must map back to its own row. The rows checked are the first,
    // the last on line one, and the first two on line two.
    for (int row : {0, 1, columns - 1, columns, columns + 1})
        EXPECT_EQ(view->indexAt(view->visualRect(model->index(row, 0)).center()).row(), row);
    EXPECT_FALSE(view->indexAt(QPoint(0, 0)).isValid()); // the spacing

    // Keys move by item and by line; the last row is scrolled into view.
    view->setFocus();
    view->setCurrentIndex(model->index(0, 0));
    // Down moves by one whole line (columns rows), while Right moves by one item.
    Key(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), columns);
    Key(view, Qt::Key_Right);
    EXPECT_EQ(view->currentIndex().row(), columns + 1);
    // End reaches row 299, and the view must scroll so that row's rect lies fully inside the
    // viewport.
    Key(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), 299);
    const QRect last = view->visualRect(model->index(299, 0));
    EXPECT_TRUE(view->viewport()->rect().contains(last)) << last.y();

    // A double click opens the chat with the user drawn under the mouse.
    DoubleClick(view->viewport(), view->visualRect(model->index(298, 0)).center());
    ASSERT_EQ(m_lobby->ChatWindows().size(), 1u);
    EXPECT_EQ(FieldText(m_lobby->ChatWindows()[0]->m_peer.nick), "u298");
}

TEST_F(UserDirectoryTest, MarkupInANicknameIsShownAsText)
{
    Start();
    // Nicknames that look like HTML. The display role must show them literally.
    Hello(MakeUser("<img src=/x>", "127.0.0.2"));
    Hello(MakeUser("<b>x</b>&amp;", "127.0.0.3"));
    for (int row = 0; row < 2; ++row) {
        const QModelIndex i = m_lobby->UserList()->model()->index(row, 0);
        QTextDocument tip;
        // Parsing the tooltip as HTML must give back the displayed text. That holds only if the
        // tooltip escapes the nickname. The accessible text must equal the display text too.
        tip.setHtml(i.data(Qt::ToolTipRole).toString());
        EXPECT_EQ(tip.toPlainText(), i.data().toString());
        EXPECT_EQ(i.data(Qt::AccessibleTextRole), i.data());
    }
    EXPECT_EQ(UserRow(0), QStringLiteral("<img src=/x> 127.0.0.2"));
}

TEST_F(UserDirectoryTest, GoodbyeOfAnyKnownUserReachesTheHostsRoomWindow)
{
    Start();
    SpyRoomDlg* spy = nullptr;
    // The factory is installed before OnCreateRoom, so the host's window is the spy.
    m_lobby->Rooms().SetWindowFactoryForTesting([&](QWidget* parent) {
        spy = new SpyRoomDlg(parent);
        return spy;
    });
    const UserEntry member = MakeUser("member", "127.0.0.2");
    const UserEntry stranger = MakeUser("stranger", "127.0.0.3");
    Hello(member);
    Hello(stranger);
    m_lobby->OnCreateRoom();
    ASSERT_NE(spy, nullptr);
    // The stranger never joined the room, yet any listed user's goodbye is passed to the host's
    // window. The unlisted "never" is not.
    Deliver(EncodeUser(PT_BYE, stranger));
    Deliver(EncodeUser(PT_BYE, MakeUser("never", "127.0.0.8"))); // unlisted: nothing
    ASSERT_EQ(spy->leavers.size(), 1u);
    EXPECT_TRUE(SameUser(spy->leavers[0], stranger));
}

// The lobby checks sources (every type: the dispatcher's test; on a LAN: test_lan_rooms):
// a forgery changes nothing and is counted. One address holds at most sixteen users,
// users and room creators together; a goodbye makes room only when the room has gone too.
TEST_F(UserDirectoryTest, ForgedDatagramsChangeNothingAndOneAddressHoldsSixteenUsers)
{
    Start();
    const UserEntry amy = MakeUser("amy", "127.0.0.2");
    const RoomInfo room = MakeRoom("r", amy);
    // The room makes amy known as its creator, and the following TakeSent drops anything that
    // sending produced.
    Deliver(EncodeRoom(PT_ROOM_INFO, room));
    TakeSent();
    DeliverFrom(EncodeUser(PT_BYE, amy), 0x7F000003);
    DeliverFrom(EncodeUser(PT_HELLO, MakeUser("eve", "127.0.0.2")), 0x7F000003);
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("amy 127.0.0.2")});
    EXPECT_TRUE(TakeSent().empty()); // nothing answered to amy's host for eve
    EXPECT_EQ(m_lobby->Counts().forged, 2u);

    // amy plus u1..u15 puts 16 users at 127.0.0.2. The hello for u16 and the room by u17 are then
    // refused, making overLimit 2.
    for (int i = 1; i < 16; ++i)
        Hello(MakeUser(("u" + std::to_string(i)).c_str(), "127.0.0.2"));
    Hello(MakeUser("u16", "127.0.0.2"));
    Deliver(EncodeRoom(PT_ROOM_INFO, MakeRoom("r2", MakeUser("u17", "127.0.0.2"))));
    EXPECT_EQ(theProfile.m_users.size(), 16u);
    EXPECT_EQ(theProfile.m_rooms.size(), 1u);
    // amy leaves the user list (15 users), but her room still names her as creator. The address
    // still holds 16, so u16 is refused again and overLimit reaches 3.
    Deliver(EncodeUser(PT_BYE, amy)); // her room stays listed, and so does she in it
    Hello(MakeUser("u16", "127.0.0.2"));
    EXPECT_EQ(theProfile.m_users.size(), 15u);
    // Once her room closes, the address has room for one more, and u16 is accepted.
    Deliver(EncodeRoom(PT_ROOM_CLOSED, room));
    Hello(MakeUser("u16", "127.0.0.2"));
    EXPECT_EQ(theProfile.m_users.size(), 16u);
    EXPECT_EQ(m_lobby->Counts().overLimit, 3u);
    EXPECT_EQ(m_lobby->Counts().forged, 2u);
}

TEST_F(UserDirectoryTest, GoodbyeGoesToEveryListedUserIncludingSelf)
{
    Start();
    Hello(theProfile.m_self);
    Hello(MakeUser("x", "127.0.0.2"));
    TakeSent();
    m_lobby->SayGoodbye();
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ip, "127.0.0.1");
    EXPECT_EQ(sent[1].ip, "127.0.0.2");
    EXPECT_EQ(sent[0].decoded.type, PT_BYE);

    m_lobby->OnCreateRoom();
    TakeSent();
    // While hosting, each listed user gets one PT_HOST_BYE carrying the room with self as creator.
    // It replaces the plain goodbye, so still two datagrams are sent.
    m_lobby->SayGoodbye(); // while hosting: the room goes with its creator
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].decoded.type, PT_HOST_BYE);
    EXPECT_TRUE(SameUser(sent[0].decoded.room.creator, theProfile.m_self));
}

class RoomDirectoryTest : public LobbyTest {
protected:
    // What the real QMessageBox showed: label text, window title, the label's text format and the
    // icon.
    struct RealBox {
        QString text;
        QString caption;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    // Runs act with the real message box instead of the script, reads the box as shown and
    // presses its OK button.
    RealBox ShowRealBox(const std::function<void()>& act)
    {
        // Shared so the timer's copy stays valid however long the box takes. A null responder lets
        // the real box run its nested loop, and the zero timer fires inside that loop.
        auto seen = std::make_shared<RealBox>();
        SetBoxResponder(nullptr);
        QTimer::singleShot(0, [seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Qt's message box names its text label "qt_msgbox_label". Clicking OK ends the box,
            // so act can return before the scripted responder is restored.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            *seen = {label->text(), box->windowTitle(), label->textFormat(), box->icon()};
            box->button(QMessageBox::Ok)->click();
        });
        act();
        SetBoxResponder(&m_boxes);
        return *seen;
    }
    // The room table's model. It is not m_lobby->Rooms(), which holds room state.
    QAbstractItemModel* Rooms() const { return m_lobby->RoomList()->model(); }
    QString Cell(int row, int column) const { return Rooms()->index(row, column).data().toString(); }
    void RoomInfoFrom(const RoomInfo& r) { Deliver(EncodeRoom(PT_ROOM_INFO, r)); }
};

TEST_F(RoomDirectoryTest, RoomInfoListsRoomOnceAndMakesCreatorKnownSilently)
{
    Start();
    const UserEntry host = MakeUser("host", "127.0.0.2");
    RoomInfoFrom(MakeRoom("first", host, 3));
    // A second PT_ROOM_INFO from the same creator is ignored entirely: name "first" and count 3
    // stay. Listing the creator sends no answer.
    RoomInfoFrom(MakeRoom("renamed", host, 9)); // the same creator: the row stays
    ASSERT_EQ(Rooms()->rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("first"));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("3"));
    ASSERT_EQ(theProfile.m_users.size(), 1u);
    EXPECT_TRUE(SameUser(theProfile.m_users[0], host));
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(RoomDirectoryTest, UpdateChangesListedRoomButKeepsIntroAndIgnoresUnknown)
{
    Start();
    const UserEntry host = MakeUser("host", "127.0.0.2");
    RoomInfoFrom(MakeRoom("talk", host, 0, "old intro"));
    // An update takes the name and member count but keeps the intro from the first announcement.
    Deliver(EncodeRoom(PT_ROOM_UPDATE, MakeRoom("talk2", host, 4, "new intro")));
    EXPECT_EQ(Cell(0, 0), QStringLiteral("talk2"));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("4"));
    EXPECT_EQ(Cell(0, 3), QStringLiteral("old intro"));
    // An update from a creator with no listed room adds neither a row nor a room.
    Deliver(EncodeRoom(PT_ROOM_UPDATE, MakeRoom("ghost", MakeUser("ghost", "127.0.0.9"), 1)));
    EXPECT_EQ(Rooms()->rowCount(), 1);
    EXPECT_EQ(theProfile.m_rooms.size(), 1u);
}

TEST_F(RoomDirectoryTest, RowByRowChangesShowWhatARebuildShowsAndKeepTheSelection)
{
    Start();
    int resets = 0;
    QObject::connect(Rooms(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
    auto table = [this] {
        QStringList cells;
        for (int row = 0; row < Rooms()->rowCount(); ++row)
            for (int column = 0; column < Rooms()->columnCount(); ++column)
                cells << Cell(row, column);
        return cells;
    };
    auto icons = [this] {
        QList<qint64> keys;
        for (int row = 0; row < Rooms()->rowCount(); ++row)
            keys << Rooms()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        return keys;
    };
    const UserEntry pat = MakeUser("pat", "127.0.0.2");
    const UserEntry patAsGirl = MakeUser("pat", "127.0.0.2", 1);
    const UserEntry kim = MakeUser("kim", "127.0.0.3");
    const UserEntry lee = MakeUser("lee", "127.0.0.4");
    RoomInfoFrom(MakeRoom("his", pat));
    RoomInfoFrom(MakeRoom("hers", patAsGirl));
    RoomInfoFrom(MakeRoom("kims", kim));
    RoomInfoFrom(MakeRoom("lees", lee));
    // Trace: his, hers, kims, lees. The update renames hers to hers2 with 5 members and keeps the
    // intro "hello". The close with sex 2 matches nothing. The close for pat removes his, and back
    // is appended last.
    Deliver(EncodeRoom(PT_ROOM_UPDATE, MakeRoom("hers2", patAsGirl, 5, "ignored")));
    Deliver(EncodeRoom(PT_ROOM_CLOSED, MakeRoom("x", MakeUser("pat", "127.0.0.2", 2))));
    Deliver(EncodeRoom(PT_ROOM_CLOSED, MakeRoom("x", pat)));
    RoomInfoFrom(MakeRoom("back", pat)); // re-announced: at the end
    EXPECT_EQ(table(), (QStringList{"hers2", "pat", "5", "hello", "127.0.0.2",       //
                                    "kims", "kim", "0", "hello", "127.0.0.3",        //
                                    "lees", "lee", "0", "hello", "127.0.0.4",        //
                                    "back", "pat", "0", "hello", "127.0.0.2"}));
    EXPECT_EQ(resets, 0);
    const QStringList before = table();
    const QList<qint64> iconsBefore = icons();
    m_lobby->RefreshRoomList();
    EXPECT_EQ(table(), before);
    EXPECT_EQ(icons(), iconsBefore);
    // Rows 0 and 3 share nick and address but not sex, and their icons must differ.
    EXPECT_NE(iconsBefore[0], iconsBefore[3]); // her room, his room

    // Another room closing keeps the selected one; the double click joins it.
    m_lobby->RoomList()->selectRow(2); // lees
    Deliver(EncodeRoom(PT_HOST_BYE, MakeRoom("kims", kim)));
    m_lobby->OnDblclkRoomList();
    ASSERT_NE(m_lobby->Rooms().Window(), nullptr);
    EXPECT_TRUE(SameUser(m_lobby->Rooms().Window()->Room().creator, lee));
    EXPECT_EQ(resets, 1); // only the explicit refresh
}

TEST_F(RoomDirectoryTest, MarkupInARoomIsShownAsText)
{
    Start();
    // Markup in the name, the creator nick and the intro. Every column's tooltip must parse back
    // to the shown text.
    RoomInfoFrom(MakeRoom("<b>big</b>", MakeUser("<i>me</i>", "127.0.0.2"), 0, "<img src=/x>"));
    for (int column = 0; column < Rooms()->columnCount(); ++column) {
        const QModelIndex i = Rooms()->index(0, column);
        QTextDocument tip;
        tip.setHtml(i.data(Qt::ToolTipRole).toString());
        EXPECT_EQ(tip.toPlainText(), i.data().toString()) << column;
    }
    EXPECT_EQ(Cell(0, 0), QStringLiteral("<b>big</b>"));
    EXPECT_EQ(Cell(0, 3), QStringLiteral("<img src=/x>"));
}

TEST_F(RoomDirectoryTest, OwnRoomDoubleClickedDoesNothing)
{
    Start();
    // Creating and then leaving frees the state. The own room announced back to the lobby then
    // lists as row 0.
    m_lobby->OnCreateRoom();
    m_lobby->LeaveRoom();
    RoomInfoFrom(theProfile.m_myRoom);
    TakeSent();
    m_lobby->RoomList()->selectRow(0);
    // Double-clicking the own room opens no window, sends nothing and shows no box.
    m_lobby->OnDblclkRoomList();
    EXPECT_EQ(m_lobby->Rooms().Window(), nullptr);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(RoomDirectoryTest, SameCreatorKeyJoinsTheFirstListedRoom)
{
    Start();
    // Two creators with one nick and address but different sex give two rows.
    RoomInfoFrom(MakeRoom("his", MakeUser("pat", "127.0.0.2", 0)));
    RoomInfoFrom(MakeRoom("hers", MakeUser("pat", "127.0.0.2", 1)));
    ASSERT_EQ(Rooms()->rowCount(), 2);
    TakeSent();
    m_lobby->RoomList()->selectRow(1);
    // Row 1 is hers, yet the joined room has a creator of sex 0. Joining looks up the first room
    // whose creator has the same key.
    m_lobby->OnDblclkRoomList();
    CRoomDlg* window = m_lobby->Rooms().Window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->IsHost());
    EXPECT_EQ(window->Room().creator.sex, 0);
    EXPECT_TRUE(theProfile.m_joined);
    const auto sent = TakeSent();
    // Joining sends one PT_ROOM_JOIN carrying self to the creator's address.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_JOIN);
    EXPECT_EQ(sent[0].ip, "127.0.0.2");
    EXPECT_TRUE(SameUser(sent[0].decoded.user, theProfile.m_self));

    m_boxes.Expect(); // a second room while in one
    // Already in a room: a box refuses the second join, and the window stays the same one.
    m_lobby->OnDblclkRoomList();
    EXPECT_EQ(m_boxes.LastText(), LobbyText::OneRoomOnly());
    EXPECT_EQ(m_lobby->Rooms().Window(), window);
}

TEST_F(RoomDirectoryTest, HostClosingJoinedRoomEndsItsWindowOtherRoomsOnlyLeaveTheList)
{
    Start();
    const UserEntry host = MakeUser("host", "127.0.0.2");
    const UserEntry other = MakeUser("other", "127.0.0.3");
    // A name that looks like markup, or holds Qt's caption placeholder, is shown as sent.
    const char* joined = "<img src=a>[*";
    RoomInfoFrom(MakeRoom(joined, host));
    RoomInfoFrom(MakeRoom("elsewhere", other));
    m_lobby->Rooms().JoinRoom(theProfile.m_rooms[0]);
    QPointer<CRoomDlg> window = m_lobby->Rooms().Window();
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->title(), QStringLiteral("房间:[<img src=a>[*]"));

    // Closing a room the lobby did not join only removes that row.
    Deliver(EncodeRoom(PT_ROOM_CLOSED, MakeRoom("elsewhere", other)));
    EXPECT_EQ(Rooms()->rowCount(), 1);
    EXPECT_EQ(m_lobby->Rooms().Window(), window.data());

    const RealBox box =
        ShowRealBox([&] { Deliver(EncodeRoom(PT_HOST_BYE, MakeRoom(joined, host))); });
    EXPECT_EQ(box.text, LobbyText::RoomClosed(QString::fromUtf8(joined)));
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.caption, ApplicationCaption());
    EXPECT_EQ(Rooms()->rowCount(), 0);
    EXPECT_EQ(m_lobby->Rooms().Window(), nullptr);
    EXPECT_FALSE(theProfile.m_joined);
    // The host's goodbye also removes the host from users, which leaves only "other".
    EXPECT_EQ(theProfile.m_users.size(), 1u); // the host's goodbye removed the host
    // The window is deleted later. Only after posted deletes run does the QPointer become null.
    SettleDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(m_lobby->Rooms().CanEnterRoom());
}

TEST_F(RoomDirectoryTest, CreateLeaveAndRejoinMoveBetweenRoomStates)
{
    Start();
    Hello(MakeUser("a", "127.0.0.2"));
    Hello(MakeUser("b", "127.0.0.3"));
    TakeSent();
    m_lobby->CreateRoomButton()->click();
    ASSERT_TRUE(theProfile.m_hosting);
    EXPECT_TRUE(m_lobby->Rooms().Window()->IsHost());
    auto sent = TakeSent();
    // The new room is announced to each listed user in list order, so the second goes to b at
    // 127.0.0.3.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_INFO);
    EXPECT_EQ(sent[1].ip, "127.0.0.3");

    m_lobby->AnnounceRoomUpdate();
    EXPECT_EQ(TakeSent().size(), 2u);
    m_lobby->LeaveRoom();
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    // A host leaving sends PT_ROOM_CLOSED to both listed users and stops hosting.
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_CLOSED);
    EXPECT_FALSE(theProfile.m_hosting);

    RoomInfoFrom(MakeRoom("theirs", MakeUser("a", "127.0.0.2")));
    m_lobby->Rooms().JoinRoom(theProfile.m_rooms[0]);
    TakeSent();
    m_lobby->LeaveRoom(); // a member leaves by telling the creator only
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_LEAVE);
    EXPECT_EQ(sent[0].ip, "127.0.0.2");
    EXPECT_TRUE(m_lobby->Rooms().CanEnterRoom());
}

TEST_F(RoomDirectoryTest, CancelledSetupAndFailedWindowLeaveTheStateFree)
{
    Start();
    // A setup runner returning 0 cancels creation silently, with no box and no state change.
    m_lobby->Rooms().SetSetupRunnerForTesting([] { return 0; });
    m_lobby->OnCreateRoom();
    EXPECT_TRUE(m_lobby->Rooms().CanEnterRoom());
    EXPECT_TRUE(m_boxes.Shown().empty());

    m_lobby->Rooms().SetSetupRunnerForTesting([] { return 100; });
    // A factory returning no window makes creation fail with the WindowFailed box. Hosting stays
    // off and no announcement is sent.
    m_lobby->Rooms().SetWindowFactoryForTesting([](QWidget*) { return nullptr; });
    m_boxes.Expect();
    m_lobby->OnCreateRoom();
    EXPECT_EQ(m_boxes.LastText(), LobbyText::WindowFailed());
    EXPECT_FALSE(theProfile.m_hosting);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(RoomDirectoryTest, RoomWindowDestroyedWhileABoxIsOpenIsNeverUsedAgain)
{
    Start();
    const UserEntry host = MakeUser("host", "127.0.0.2");
    RoomInfoFrom(MakeRoom("r", host));
    m_lobby->Rooms().JoinRoom(theProfile.m_rooms[0]);
    QPointer<CRoomDlg> window = m_lobby->Rooms().Window();

    ActingBoxes acting;
    SetBoxResponder(&acting);
    // Runs while the first box is open: the host closes the room, and the window's deferred
    // deletion completes inside that box.
    acting.whileOpen = [&] {
        Deliver(EncodeRoom(PT_ROOM_CLOSED, MakeRoom("r", host)));
        SettleDeletes();
    };
    // Already joined, OnCreateRoom shows "one room only". The closing then adds its own RoomClosed
    // box, so two texts are recorded.
    m_lobby->OnCreateRoom(); // "one room only" is open when the host closes the room
    ASSERT_EQ(acting.texts.size(), 2u);
    EXPECT_EQ(acting.texts[0], LobbyText::OneRoomOnly());
    EXPECT_EQ(acting.texts[1], LobbyText::RoomClosed(QStringLiteral("r")));
    EXPECT_EQ(m_lobby->RoomWindow(), nullptr);
    // With the window gone, a late room line is dropped, and LeaveRoom from the free state sends
    // nothing. The one datagram counted is the join.
    Deliver(EncodeUserText(PT_ROOM_SAY, host, "late line")); // dropped, no window
    m_lobby->LeaveRoom();
    EXPECT_EQ(TakeSent().size(), 1u); // only the join; leaving a free state sends nothing
    SetBoxResponder(&m_boxes);
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets need a QApplication before any test builds one. InitGoogleTest then removes its own
    // flags from argc and argv.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
