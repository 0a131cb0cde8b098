import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { ChatPanel } from './chat/ChatPanel';
import { ClaudeSetupModal } from './components/ClaudeSetupModal';
import { Sidebar } from './components/Sidebar';
import { VaultSetupModal } from './components/VaultSetupModal';
import { handleAuthCallback, signIn } from './auth/signIn';
import { chatWidthAt, readChatWidth, storeChatWidth } from './layout/chatWidth';
import { createShortcutHandler } from './layout/shortcuts';
import type { ViewId } from './layout/views';
import { checkClaudeStatus, openLogin } from './services/commands';
import { listen } from './services/ipc';
import { useStore } from './stores/store';
import { useGtdStore } from './tasks/gtdStore';
import { InboxView } from './tasks/InboxView';
import { ItemDetailPanel } from './tasks/ItemDetailPanel';
import { ProjectsView } from './tasks/ProjectsView';
import { TasksView } from './tasks/TasksView';
import { TodayView } from './tasks/TodayView';
import { AgentsPage } from './views/AgentsPage';
import { FilesView } from './views/FilesView';
import { NotesView } from './views/NotesView';
import { SettingsView } from './views/SettingsView';
import { SkillsView } from './views/SkillsView';

export const VAULT_DIALOG_DELAY_MS = 500;

const VIEW_COMPONENTS: Record<ViewId, () => JSX.Element> = {
  today: TodayView,
  inbox: InboxView,
  projects: ProjectsView,
  tasks: TasksView,
  notes: NotesView,
  files: FilesView,
  skills: SkillsView,
  agents: AgentsPage,
  settings: SettingsView,
};

// Any other view id shows Today.
function MainView({ view }: { view: string }) {
  const View = VIEW_COMPONENTS[view as ViewId] ?? TodayView;
  return <View />;
}

export function App() {
  const [currentView, setCurrentView] = useState<string>('today');
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [chatWidth, setChatWidth] = useState(readChatWidth);
  const [chatVisible, setChatVisible] = useState(true);
  const [showSetup, setShowSetup] = useState(false);
  const [showVault, setShowVault] = useState(false);
  const [resizing, setResizing] = useState(false);
  const startupDone = useRef(false);
  const vaultTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const layoutRef = useRef<HTMLDivElement>(null);
  const vaultPath = useStore((s) => s.vaultPath);
  const editingItemId = useGtdStore((s) => s.editingItemId);

  // 1. sign-in
  useEffect(() => signIn().init(), []);

  // 2. sign-in callbacks from the norvu:// scheme
  useEffect(() => {
    const subscription = listen<string>('auth:callback', (message) => handleAuthCallback(message.payload));
    subscription.catch((error) => console.error('[App] Failed to listen for auth callbacks', error));
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  // 3. the tree and the task items follow the vault
  useEffect(() => {
    if (!vaultPath) return;
    void useStore.getState().loadFiles();
    useGtdStore.getState().setVaultPath(vaultPath);
  }, [vaultPath]);

  const runVaultCheck = useCallback(() => {
    if (useStore.getState().vaultPath) return;
    if (vaultTimer.current) clearTimeout(vaultTimer.current);
    vaultTimer.current = setTimeout(() => {
      vaultTimer.current = null;
      setShowVault(true);
    }, VAULT_DIALOG_DELAY_MS);
  }, []);

  // 4./5. settings, then the tool's status, then the dialogs
  useEffect(() => {
    if (startupDone.current) return;
    startupDone.current = true;
    void (async () => {
      await useStore.getState().initializeVaultPath();
      try {
        const status = await checkClaudeStatus();
        if (!status.installed || !status.authenticated) setShowSetup(true);
        else runVaultCheck();
      } catch (error) {
        console.error('Failed to check Claude status:', error);
        setShowSetup(true);
      }
    })();
  }, [runVaultCheck]);

  useEffect(
    () => () => {
      if (vaultTimer.current) clearTimeout(vaultTimer.current);
    },
    [],
  );

  // keyboard
  useEffect(() => {
    const onKeyDown = createShortcutHandler({
      showView: setCurrentView,
      toggleChat: () => setChatVisible((v) => !v),
      toggleSidebar: () => setSidebarCollapsed((v) => !v),
    });
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  // the web view's own context menu never shows
  useEffect(() => {
    const onContextMenu = (event: Event) => event.preventDefault();
    document.addEventListener('contextmenu', onContextMenu);
    return () => document.removeEventListener('contextmenu', onContextMenu);
  }, []);

  // dragging the chat column's edge
  useEffect(() => {
    if (!resizing) return;
    const onMove = (event: MouseEvent) => {
      const right = layoutRef.current?.getBoundingClientRect().right ?? window.innerWidth;
      const width = chatWidthAt(right, event.clientX);
      setChatWidth(width);
      storeChatWidth(width);
    };
    const onUp = () => {
      setResizing(false);
      document.body.style.cursor = '';
      document.body.style.userSelect = '';
    };
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
    return () => {
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mouseup', onUp);
    };
  }, [resizing]);

  const startResize = (event: ReactMouseEvent) => {
    event.preventDefault();
    setResizing(true);
    document.body.style.cursor = 'col-resize';
    document.body.style.userSelect = 'none';
  };

  const onLoginClick = () => {
    openLogin().catch((error) => console.error('[App] Failed to open login page:', error));
  };

  return (
    <>
      <div className="app-layout" ref={layoutRef}>
        <Sidebar
          currentView={currentView}
          onViewChange={(id: ViewId) => setCurrentView(id)}
          collapsed={sidebarCollapsed}
          onToggleCollapse={() => setSidebarCollapsed((v) => !v)}
          onLoginClick={onLoginClick}
        />
        <main className="app-layout__main">
          <MainView view={currentView} />
        </main>
        {chatVisible && (
          <>
            <div
              className={`app-layout__resize${resizing ? ' app-layout__resize--active' : ''}`}
              data-testid="chat-resize"
              onMouseDown={startResize}
            />
            <aside className="app-layout__chat" style={{ width: chatWidth }} data-testid="chat-column">
              <ChatPanel />
            </aside>
          </>
        )}
      </div>
      {editingItemId && (
        <ItemDetailPanel itemId={editingItemId} onClose={() => useGtdStore.getState().setEditingItem(null)} />
      )}
      {showSetup && (
        <ClaudeSetupModal
          onClose={() => {
            setShowSetup(false);
            runVaultCheck();
          }}
        />
      )}
      {showVault && <VaultSetupModal onClose={() => setShowVault(false)} />}
    </>
  );
}
