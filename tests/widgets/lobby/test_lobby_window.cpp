// The lobby window itself: caption, menus, lists, layout, the readiness gate, start-up
// failures and the closing sequence.

#include "CLobbyTray.h"
#include "CNetworkNotice.h"
#include "CPresenceKeeper.h"
#include "CPrivateChatDlg.h"
#include "CRoomDlg.h"
#include "CSettingsDlg.h"
#include "LobbyFixture.h"
#include "LobbyLayout.h"
#include "LobbyTestUtil.h"
#include "LobbyTexts.h"
#include "WindowMessageClient.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace lobbytest;

namespace {

// A point of the list's viewport below and right of every item.
QPoint Empty(QAbstractItemView* list)
{
    // Three pixels in from the viewport's bottom-right corner. The EXPECT checks that no item lies
    // there, so a double-click at this point lands on empty space.
    const QPoint corner(list->viewport()->width() - 3, list->viewport()->height() - 3);
    EXPECT_FALSE(list->indexAt(corner).isValid());
    return corner;
}

// The top bar comes first, and the remaining height R is split 40/60, with each part truncated.
// Example: 800x600 with a 50-pixel bar gives R = 550, a user list 220 high at y 50 and a room list
// 330 high at y 270.
TEST(LobbyLayoutTest, FortySixtySplitTruncatesTowardZero)
{
    LobbyGeometry g = ComputeLobbyLayout(800, 600, 50);
    EXPECT_EQ(g.topBar, QRect(0, 0, 800, 50));
    EXPECT_EQ(g.userList, QRect(0, 50, 800, 220));
    EXPECT_EQ(g.roomList, QRect(0, 270, 800, 330));

    // The room list starts at 50 + 40 = 90 and is 60 high. Its last row is 149, while the client's
    // last row is 150.
    g = ComputeLobbyLayout(640, 151, 50); // R = 101: 40.4 and 60.6
    EXPECT_EQ(g.userList.height(), 40);
    EXPECT_EQ(g.roomList.height(), 60);
    EXPECT_EQ(g.roomList.bottom(), 149); // the last pixel row stays uncovered
}

class LobbyWindowTest : public LobbyTest {};

TEST_F(LobbyWindowTest, CaptionMenusListsAndButton)
{
    // The caption must match exactly, including the sixteen trailing spaces.
    EXPECT_EQ(m_lobby->windowTitle(), QStringLiteral("Linquo") + QString(16, QLatin1Char(' ')));
    EXPECT_EQ(m_lobby->SettingsAction()->text(), QStringLiteral("设置(&S)..."));
    EXPECT_EQ(m_lobby->ExitAction()->text(), QStringLiteral("退出程序(&X)"));
    EXPECT_EQ(m_lobby->AboutAction()->text(), QStringLiteral("关于(&B)..."));
    // Each action carries a fixed integer in its data, and the test pins these values.
    EXPECT_EQ(m_lobby->SettingsAction()->data().toInt(), 32772);
    EXPECT_EQ(m_lobby->ExitAction()->data().toInt(), 32771);
    EXPECT_EQ(m_lobby->AboutAction()->data().toInt(), 32773);
    EXPECT_EQ(m_lobby->CreateRoomButton()->text(), QStringLiteral("开设房间(&S)"));
    // With autoDefault off, Enter does not press the create-room button.
    // EscapeAndEnterLeaveTheLobbyOpen relies on this.
    EXPECT_FALSE(m_lobby->CreateRoomButton()->autoDefault());
    EXPECT_EQ(m_lobby->Tray().OpenAction()->text(), QStringLiteral("打开大厅"));
    EXPECT_EQ(m_lobby->Tray().ExitAction()->text(), QStringLiteral("退出程序"));
    // With no message waiting, the tooltip is the caption line followed by the notifier's
    // empty-state text.
    EXPECT_EQ(m_lobby->Tray().ToolTip(), QStringLiteral("Linquo\n你当前没有任何消息"));

    QTableView* rooms = m_lobby->RoomList();
    const QStringList headings = {QStringLiteral("房间名"), QStringLiteral("创建人"),
                                  QStringLiteral("房间当前人数"), QStringLiteral("房间简介"),
                                  QStringLiteral("房主IP")};
    // Pixel widths, in the same order as the headings.
    const int widths[] = {150, 150, 100, 400, 200};
    ASSERT_EQ(rooms->model()->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(rooms->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
        EXPECT_EQ(rooms->columnWidth(c), widths[c]);
    }
    EXPECT_TRUE(rooms->showGrid());
    EXPECT_EQ(rooms->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(m_lobby->UserList()->accessibleName().isEmpty());
    EXPECT_FALSE(rooms->accessibleName().isEmpty());

    // Start maximizes the window and starts the sender program once, from the fixture's directory.
    Start();
    EXPECT_TRUE(m_lobby->windowState() & Qt::WindowMaximized);
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0], m_dir.File("Sender"));
}

TEST_F(LobbyWindowTest, ListsShowKeysNumbersAndIconsBySex)
{
    Start();
    // Each user row shows "nick address" with an icon chosen by sex.
    Hello(MakeUser("boy", "127.0.0.2", 0));
    Hello(MakeUser("girl", "127.0.0.3", 1));
    QAbstractItemModel* users = m_lobby->UserList()->model();
    ASSERT_EQ(users->rowCount(), 2);
    EXPECT_EQ(users->index(0, 0).data().toString(), QStringLiteral("boy 127.0.0.2"));
    EXPECT_FALSE(users->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // One PT_ROOM_INFO datagram fills one row with name, creator nick, head count, description and
    // creator address. Only the name column has an icon.
    Deliver(EncodeRoom(PT_ROOM_INFO, MakeRoom("茶馆", MakeUser("girl", "127.0.0.3", 1), 7, "聊天")));
    QAbstractItemModel* rooms = m_lobby->RoomList()->model();
    ASSERT_EQ(rooms->rowCount(), 1);
    EXPECT_EQ(rooms->index(0, 0).data().toString(), QStringLiteral("茶馆"));
    EXPECT_EQ(rooms->index(0, 1).data().toString(), QStringLiteral("girl"));
    EXPECT_EQ(rooms->index(0, 2).data().toString(), QStringLiteral("7"));
    EXPECT_EQ(rooms->index(0, 3).data().toString(), QStringLiteral("聊天"));
    EXPECT_EQ(rooms->index(0, 4).data().toString(), QStringLiteral("127.0.0.3"));
    EXPECT_FALSE(rooms->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(rooms->index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST_F(LobbyWindowTest, ResizeMovesNothingBeforeInitialisationThenSplitsFortySixty)
{
    // Before Start, the resize handler leaves the children where they are.
    m_lobby->TopBar()->setFixedHeight(50);
    m_lobby->show();
    const QRect before = m_lobby->UserList()->geometry();
    m_lobby->resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(m_lobby->UserList()->geometry(), before);

    Start();
    m_lobby->showNormal();
    // frame is the window height minus the client height. Resizing to 600 + frame makes the client
    // exactly 600 high, so the 800x600 example from the layout test applies.
    const int frame = m_lobby->height() - m_lobby->Client()->height();
    m_lobby->resize(800, 600 + frame);
    QApplication::processEvents();
    ASSERT_EQ(m_lobby->Client()->height(), 600);
    EXPECT_EQ(m_lobby->TopBar()->geometry(), QRect(0, 0, m_lobby->Client()->width(), 50));
    EXPECT_EQ(m_lobby->UserList()->geometry().top(), 50);
    EXPECT_EQ(m_lobby->UserList()->height(), 220);
    EXPECT_EQ(m_lobby->RoomList()->geometry().top(), 270);
    EXPECT_EQ(m_lobby->RoomList()->height(), 330);
}

TEST_F(LobbyWindowTest, EveryGatedEntryOnlyShowsTheWaitingMessage)
{
    // Start(false) leaves the readiness gate closed until OnLoginSent.
    Start(false);
    m_lobby->show();
    Hello(MakeUser("peer", "127.0.0.2"));
    Deliver(EncodeRoom(PT_ROOM_INFO, MakeRoom("r", MakeUser("peer", "127.0.0.2"))));
    m_lobby->UserList()->setCurrentIndex(m_lobby->UserList()->model()->index(0, 0));
    m_lobby->RoomList()->selectRow(0);
    TakeSent();

    // Every entry here must show only the Waiting box, with no icon, and do nothing else. That
    // covers both exits, settings, create room, double-clicks on an item or on empty space, and
    // close.
    const std::vector<std::function<void()>> entries = {
        [&] { m_lobby->ExitAction()->trigger(); },
        [&] { m_lobby->Tray().ExitAction()->trigger(); },
        [&] { m_lobby->SettingsAction()->trigger(); },
        [&] { m_lobby->CreateRoomButton()->click(); },
        [&] { m_lobby->OnDblclkUserList(); },
        [&] { m_lobby->OnDblclkRoomList(); },
        [&] { DoubleClick(m_lobby->UserList()->viewport(), Empty(m_lobby->UserList())); },
        [&] { DoubleClick(m_lobby->RoomList()->viewport(), Empty(m_lobby->RoomList())); },
        [&] { m_lobby->close(); },
    };
    for (const auto& entry : entries) {
        m_boxes.Expect();
        entry();
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, LobbyText::Waiting());
        EXPECT_EQ(m_boxes.Shown()[0].icon, BoxIcon::None);
        m_boxes.Clear();
    }
    // After all the entries, the lobby is still open, nothing has been sent, and no room or chat
    // window exists.
    EXPECT_TRUE(m_lobby->isVisible());
    EXPECT_FALSE(m_lobby->IsClosed());
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(m_lobby->Rooms().Window(), nullptr);
    EXPECT_TRUE(m_lobby->ChatWindows().empty());

    // Once ready, empty space is a double-click with nothing selected: nothing happens.
    m_boxes.Expect();
    // Opening the gate shows the Ready box. Expect consumes it and Clear discards it.
    m_lobby->OnLoginSent();
    m_boxes.Clear();
    QAbstractItemView* const lists[] = {m_lobby->UserList(), m_lobby->RoomList()};
    for (QAbstractItemView* list : lists) {
        // Even with everything selected, a double-click on empty space picks no item, so nothing
        // opens.
        list->selectAll();
        DoubleClick(list->viewport(), Empty(list));
    }
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(m_lobby->Rooms().Window(), nullptr);
    EXPECT_TRUE(m_lobby->ChatWindows().empty());
}

TEST_F(LobbyWindowTest, AboutIsNotGated)
{
    Start(false);
    int asked = 0;
    // About only emits a signal and shows no box, even while the gate is closed.
    QObject::connect(m_lobby.get(), &CLobbyDlg::AboutRequested, [&] { ++asked; });
    m_lobby->AboutAction()->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

// The first completion also starts the second pass, from the record's address; a
// repeated one changes nothing else.
TEST_F(LobbyWindowTest, LoginSentOpensTheGateAndRepeatsItsMessage)
{
    FakeAnnouncer();
    Start(false);
    EXPECT_FALSE(m_lobby->IsReady());
    EXPECT_FALSE(m_lobby->Announcer().IsRunning());
    // One box for each call: a repeated OnLoginSent shows Ready again, but the second pass starts
    // only once, from 127.0.0.1.
    m_boxes.Expect();
    m_boxes.Expect();
    m_lobby->OnLoginSent();
    m_lobby->OnLoginSent();
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    for (const BoxRecord& box : m_boxes.Shown()) {
        EXPECT_EQ(box.text, LobbyText::Ready());
        EXPECT_EQ(box.icon, BoxIcon::None);
    }
    EXPECT_TRUE(m_lobby->IsReady());
    EXPECT_TRUE(m_lobby->Announcer().IsRunning());
    EXPECT_EQ(m_announcedFrom, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(LobbyWindowTest, AnnouncerFindsLobbyByCaptionAndWaitsForTheReadyBox)
{
    Start(false);
    std::atomic<bool> returned{false};
    std::atomic<bool> delivered{false};
    // The thread finds the lobby by its caption. SendWindowMessage must not return until the lobby
    // has handled the message, including its modal Ready box.
    std::thread announcer([&] {
        delivered = SendWindowMessage(LobbyText::Caption(), WM_LOGIN_SENT, 0, 0);
        returned = true;
    });
    ActingBoxes boxes; // the announcer must still be waiting while the box is open
    // Runs while the box is shown and spins the loop, to show that the sender has still not
    // returned.
    boxes.whileOpen = [&] {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(returned);
    };
    SetBoxResponder(&boxes);
    // Polls until the thread returns, so that join does not block the loop that the message needs.
    for (int i = 0; i < 500 && !returned; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    announcer.join();
    SetBoxResponder(&m_boxes);
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(m_lobby->IsReady());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], LobbyText::Ready());
}

TEST_F(LobbyWindowTest, EscapeAndEnterLeaveTheLobbyOpen)
{
    Start();
    m_lobby->show();
    // Escape, Return and Enter, on the window and on each list, must neither close the lobby nor
    // press the button.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        Key(m_lobby.get(), key);
        Key(m_lobby->UserList(), key);
        Key(m_lobby->RoomList(), key);
    }
    EXPECT_TRUE(m_lobby->isVisible());
    EXPECT_TRUE(m_boxes.Shown().empty()); // the button did not run either
}

TEST_F(LobbyWindowTest, NoToTheExitQuestionLeavesRoomChatsAndSocket)
{
    Start();
    m_lobby->show();
    Hello(MakeUser("peer", "127.0.0.2"));
    // A hosted room and a chat window exist first, so the test can check that No leaves both in
    // place.
    m_lobby->OnCreateRoom();
    m_lobby->OpenChatWith("peer 127.0.0.2");
    TakeSent();
    ASSERT_NE(m_lobby->Rooms().Window(), nullptr);
    ASSERT_EQ(m_lobby->ChatWindows().size(), 1u);

    // Expect(false) answers No to the question box.
    m_boxes.Expect(false);
    m_lobby->ExitAction()->trigger();
    EXPECT_EQ(m_boxes.LastText(), LobbyText::ConfirmExit());
    EXPECT_TRUE(m_boxes.Shown().back().question);
    m_boxes.Expect(false);
    m_lobby->Tray().ExitAction()->trigger(); // the tray's exit asks the same question
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    EXPECT_EQ(m_boxes.LastText(), LobbyText::ConfirmExit());
    EXPECT_TRUE(m_lobby->isVisible());
    EXPECT_FALSE(m_lobby->IsClosed());
    EXPECT_NE(m_lobby->Rooms().Window(), nullptr);
    EXPECT_TRUE(theProfile.m_hosting);
    EXPECT_EQ(m_lobby->ChatWindows().size(), 1u);
    EXPECT_EQ(m_lobby->Endpoint(), &m_endpoint);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(LobbyWindowTest, ConfirmedExitClosesRoomThenSaysGoodbyeAndLetsGo)
{
    FakeAnnouncer();
    Start();
    m_lobby->show();
    Hello(MakeUser("me", "127.0.0.1"));
    Hello(MakeUser("peer", "127.0.0.2"));
    m_lobby->OnCreateRoom();
    m_lobby->OpenChatWith("peer 127.0.0.2");
    // A QPointer becomes null once its object is deleted, which lets the test check that both
    // windows are gone.
    QPointer<CRoomDlg> room = m_lobby->Rooms().Window();
    QPointer<QDialog> chat = m_lobby->ChatWindows()[0];
    TakeSent();

    m_boxes.Expect(true);
    // Yes to the question. The close sends PT_ROOM_CLOSED to both listed users first, then PT_BYE
    // to each in list order. It then drops the endpoint and clears the hosting flag.
    m_lobby->close();
    // The second pass was stopped before the room was closed and the goodbyes went.
    EXPECT_EQ(m_sentWhenStopped, std::vector<size_t>{0});
    EXPECT_FALSE(m_lobby->Announcer().IsRunning());
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_CLOSED);
    EXPECT_EQ(sent[1].decoded.type, PT_ROOM_CLOSED);
    EXPECT_EQ(sent[2].decoded.type, PT_BYE); // the room was closed first, so a plain goodbye
    EXPECT_EQ(sent[2].ip, "127.0.0.1");
    EXPECT_EQ(sent[3].ip, "127.0.0.2");
    EXPECT_TRUE(m_lobby->IsClosed());
    EXPECT_FALSE(m_lobby->isVisible());
    EXPECT_EQ(m_lobby->Endpoint(), nullptr);
    EXPECT_FALSE(theProfile.m_hosting);
    EXPECT_TRUE(m_lobby->ChatWindows().empty());
    // Lets pending deletions run before the QPointers are checked.
    SettleDeletes();
    EXPECT_TRUE(room.isNull());
    EXPECT_TRUE(chat.isNull());
}

// Sleep and wake as the presence keeper drives them: the room closed and goodbyes before
// the sleep; goodbyes again, empty lists and an announcement from the record's address
// after it, with no box, the private window left as it was. Then the top bar's notice:
// plain, accessible, probing with hellos to oneself while the own hello is missing, and
// announcing again once it is back.
TEST_F(LobbyWindowTest, SleepAndWakeThenTheFirewallNoticeComesAndGoes)
{
    FakeAnnouncer();
    const UserEntry me = MakeUser("me", "10.77.1.10");
    // The own entry and the room's creator share a non-loopback address, so the announcement
    // source and the own-hello probes can be checked against it.
    theProfile.m_self = theProfile.m_myRoom.creator = me;
    Start();
    Hello(me);
    Hello(MakeUser("peer", "10.77.2.20"));
    m_lobby->OnCreateRoom();
    m_lobby->OpenChatWith("peer 10.77.2.20");
    TakeSent();
    // Before the sleep: two room-closed datagrams, then two goodbyes.
    m_lobby->Presence().OnAboutToSleep();
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].decoded.type, PT_ROOM_CLOSED);
    EXPECT_EQ(sent[3].decoded.type, PT_BYE);
    // After waking: a goodbye to each user, an emptied user list and a new announcement from the
    // own address. The chat window stays open.
    m_lobby->Presence().OnWoke(false);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].decoded.type, PT_BYE);
    EXPECT_EQ(m_lobby->UserList()->model()->rowCount(), 0);
    EXPECT_EQ(m_announcedFrom, (std::vector<std::string>{"10.77.1.10", "10.77.1.10"}));
    EXPECT_EQ(m_lobby->ChatWindows().size(), 1u);

    CNetworkNotice* notice = m_lobby->NetworkNotice();
    // Shortened delays let the port check run inside the loop below. The loop waits up to 20 s for
    // its first probe to be sent.
    m_lobby->PortCheck().SetDelaysForTesting(0, 0, 5);
    emit m_lobby->Announcer().FirstPassFinished();
    QElapsedTimer t;
    t.start();
    while (m_endpoint.sent.empty() && t.elapsed() < 20000)
        QApplication::processEvents();
    EXPECT_EQ(notice->text(), LobbyText::OwnPortBlocked());
    EXPECT_EQ(notice->accessibleName(), notice->text());
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    // The notice sits to the right of the create-room button in the top bar.
    EXPECT_GT(notice->x(), m_lobby->CreateRoomButton()->geometry().right());
    sent = TakeSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].decoded.type, PT_HELLO);
    EXPECT_EQ(sent[0].ip, "10.77.1.10");
    // The own hello is back: the port is open, and the announcement runs again (with the
    // goodbye first); its hello comes back, nobody else's answer.
    Hello(me);
    // The own hello coming back hides the notice and starts a third announcement.
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(m_announcedFrom.size(), 3u);
    // This time the own hello is there, but nobody else has answered when the pass ends, so the
    // notice names NobodyAnswered. A peer's hello then hides and clears it.
    Hello(me);
    emit m_lobby->Announcer().FirstPassFinished();
    while (notice->isHidden() && t.elapsed() < 20000)
        QApplication::processEvents();
    EXPECT_EQ(notice->accessibleName(), LobbyText::NobodyAnswered());
    Hello(MakeUser("peer", "10.77.2.20"));
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(notice->accessibleName().isEmpty());

    // A busy machine: the own hello comes late, after somebody's answer got in. The port
    // was open all along, so nothing is announced again.
    m_lobby->Presence().OnWoke(false);
    emit m_lobby->Announcer().FirstPassFinished();
    Hello(MakeUser("peer", "10.77.2.20"));
    while (notice->isHidden() && t.elapsed() < 20000)
        QApplication::processEvents();
    EXPECT_EQ(notice->text(), LobbyText::OwnPortBlocked());
    Hello(me);
    EXPECT_TRUE(notice->isHidden());
    // The fourth announcement is the wake's own. The late own hello adds none.
    EXPECT_EQ(m_announcedFrom.size(), 4u);
}

// A sleep before the announcer program has reported ends it, so that none of its hellos
// follows the goodbye; the re-announcement then opens the gate, with the same box.
TEST_F(LobbyWindowTest, ASleepBeforeTheGateHandsItToTheReannouncement)
{
    FakeAnnouncer();
    Start(false);
    // The sleep ends the announcer program before the gate opens, and the wake leaves the gate
    // closed. The re-announcement's first pass then opens it with the Ready box.
    m_lobby->Presence().OnAboutToSleep();
    m_lobby->Presence().OnWoke(true);
    EXPECT_FALSE(m_lobby->IsReady());
    m_boxes.Expect();
    emit m_lobby->Announcer().FirstPassFinished();
    EXPECT_TRUE(m_lobby->IsReady());
    EXPECT_EQ(m_boxes.LastText(), LobbyText::Ready());
    EXPECT_EQ(m_announcedFrom.size(), 1u); // no second pass besides the re-announcement's
}

// The tray's exit while the room settings dialog is open: the dialog ends as cancelled,
// and should it still return OK, no room opens and nothing goes out after the goodbye.
TEST_F(LobbyWindowTest, ExitFromTheTrayDuringTheRoomSettingsOpensNoRoomAfterTheGoodbye)
{
    Start();
    Hello(MakeUser("me", "127.0.0.1"));
    Hello(MakeUser("peer", "127.0.0.2"));
    TakeSent();
    int dialogResult = -1;
    // The setup runner is replaced by a modal dialog. A zero timer triggers the tray exit from
    // inside the dialog's nested loop and answers Yes.
    m_lobby->Rooms().SetSetupRunnerForTesting([&] {
        QDialog settings(m_lobby.get());
        settings.setModal(true);
        QTimer::singleShot(0, [&] {
            m_boxes.Expect(true); // yes to the exit question
            m_lobby->Tray().ExitAction()->trigger();
        });
        // Only a broken run gets here: the user presses OK at last.
        QTimer::singleShot(5000, &settings, [&] { settings.done(1); });
        dialogResult = settings.exec();
        return 100;
    });
    m_lobby->OnCreateRoom();
    // The dialog was ended by the shutdown with 0, not by the 5 s timer with 1.
    EXPECT_EQ(dialogResult, 0);
    EXPECT_TRUE(m_lobby->IsClosed());
    const auto sent = TakeSent();
    // Only the two goodbyes go out. No room was ever opened, so no room message follows them.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].decoded.type, PT_BYE);
    EXPECT_EQ(sent[1].decoded.type, PT_BYE);
    EXPECT_EQ(m_lobby->Rooms().Window(), nullptr);
    EXPECT_FALSE(theProfile.m_hosting);
}

TEST_F(LobbyWindowTest, PortTakenReportsAndEndsWithoutQuestionAfterStartingSender)
{
    m_lobby->UseEndpointForTesting(&m_endpoint, false);
    m_boxes.Expect();
    // OnInitDialog starts the sender and then reports PortFailed with an exclamation icon. The
    // close comes on the next turn of the loop and asks no exit question.
    m_lobby->OnInitDialog();
    EXPECT_EQ(m_boxes.LastText(), LobbyText::PortFailed());
    EXPECT_EQ(m_boxes.Shown().back().icon, BoxIcon::Exclamation);
    EXPECT_EQ(m_started.size(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(m_lobby->IsClosed());
    EXPECT_EQ(m_boxes.Shown().size(), 1u);
}

TEST_F(LobbyWindowTest, MissingSenderReportsAndEnds)
{
    // Points the sender path at a file that does not exist. OnInitDialog then reports
    // SenderMissing and starts nothing.
    std::snprintf(g_szSenderPath, sizeof g_szSenderPath, "%s", m_dir.File("Nothing").c_str());
    m_boxes.Expect();
    m_lobby->OnInitDialog();
    EXPECT_EQ(m_boxes.LastText(), LobbyText::SenderMissing());
    EXPECT_TRUE(m_started.empty());
    QApplication::processEvents();
    EXPECT_TRUE(m_lobby->IsClosed());
}

TEST_F(LobbyWindowTest, ConfirmedRenameClosesWithoutTheExitQuestion)
{
    Start();
    Hello(MakeUser("me", "127.0.0.1"));
    TakeSent();
    // Yes to the restart question. The lobby then closes without the exit question and sends one
    // goodbye that already carries the new nick.
    m_boxes.Expect(true); // the restart question
    // A zero timer fills in the settings dialog once its modal loop is running.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CSettingsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->NameEdit()->setText(QStringLiteral("newname"));
        dlg->OkButton()->click();
    });
    m_lobby->SettingsAction()->trigger();
    EXPECT_TRUE(m_lobby->IsClosed());
    EXPECT_EQ(m_boxes.Shown().size(), 1u);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].decoded.type, PT_BYE);
    EXPECT_EQ(FieldText(sent[0].decoded.user.nick), "newname");
}

TEST_F(LobbyWindowTest, ShutDownWhileNotReadySaysGoodbyeWithoutAsking)
{
    Start(false);
    Hello(MakeUser("peer", "127.0.0.2"));
    TakeSent();
    // While the gate is closed, ShutDown asks nothing and says goodbye once. A second ShutDown and
    // a close send nothing more.
    m_lobby->ShutDown();
    EXPECT_TRUE(m_lobby->IsClosed());
    EXPECT_TRUE(m_boxes.Shown().empty());
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].decoded.type, PT_BYE);
    m_lobby->ShutDown(); // once only
    m_lobby->close();
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(LobbyWindowTest, TerminationWhileTheExitQuestionIsOpenEndsItAndCloses)
{
    Start();
    m_lobby->show();
    Hello(MakeUser("peer", "127.0.0.2"));
    TakeSent();
    // With a real box, the timer fires inside the box's nested loop. ShutDown there must end the
    // box and close the lobby with a single goodbye.
    SetBoxResponder(nullptr); // a real question box, with its own nested loop
    QTimer::singleShot(50, m_lobby.get(), [this] {
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        m_lobby->ShutDown();
    });
    m_lobby->close();
    SetBoxResponder(&m_boxes);
    EXPECT_TRUE(m_lobby->IsClosed());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u); // one goodbye, not two
    EXPECT_EQ(sent[0].decoded.type, PT_BYE);
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets need a QApplication before any test builds one. InitGoogleTest removes its own flags
    // from argv.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
