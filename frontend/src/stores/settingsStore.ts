import { create } from "zustand";
import { settingsCommands } from "@/lib/commands";
import type { KeybindName, Keybinds, Settings } from "@/lib/types";
import { errorText } from "./errorText";

export const DEFAULT_SETTINGS: Settings = {
  accentColor: "#6366f1",
  allowAnalytics: true,
  allowSounds: true,
  allowAutoUpdate: true,
  allowNotifications: true,
  notificationType: "system",
  showDockIcon: true,
  showTrayIcon: true,
  startMinimized: false,
  quitOnWindowClose: false,
  theme: "system",
  liveTranscriptionEnabled: false,
};

export const DEFAULT_KEYBINDS: Keybinds = {
  quit: "CmdOrCtrl+Q",
  reset: "CmdOrCtrl+R",
  micRecord: "Alt+M",
};

const SETTINGS_KEYS = Object.keys(DEFAULT_SETTINGS) as (keyof Settings)[];

export interface SettingsState extends Settings {
  keybinds: Keybinds;
  isLoading: boolean;
  error: string | null;
  loadSettings: () => Promise<void>;
  updateSettings: (changes: Partial<Settings>) => Promise<void>;
  loadKeybinds: () => Promise<void>;
  updateKeybind: (name: KeybindName, accelerator: string) => Promise<void>;
}

// Keeps only the settings fields, so that stray keys of a reply never land in the state.
function settingsFields(source: Partial<Settings>): Partial<Settings> {
  const out: Record<string, unknown> = {};
  for (const key of SETTINGS_KEYS) if (source[key] !== undefined) out[key] = source[key];
  return out as Partial<Settings>;
}

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  ...DEFAULT_SETTINGS,
  keybinds: DEFAULT_KEYBINDS,
  isLoading: false,
  error: null,

  loadSettings: async () => {
    set({ isLoading: true, error: null });
    try {
      const loaded = await settingsCommands.getSettings();
      set({ ...settingsFields(loaded ?? {}), isLoading: false });
    } catch (error) {
      set({ error: errorText(error), isLoading: false });
    }
  },

  updateSettings: async (changes) => {
    const state = get();
    const full = {} as Record<string, unknown>;
    for (const key of SETTINGS_KEYS) full[key] = state[key];
    const record = { ...(full as unknown as Settings), ...settingsFields(changes) };
    try {
      await settingsCommands.setSettings(record);
      set(settingsFields(changes));
    } catch (error) {
      set({ error: errorText(error) });
    }
  },

  loadKeybinds: async () => {
    try {
      const keybinds = await settingsCommands.getKeybinds();
      set({ keybinds });
    } catch (error) {
      set({ error: errorText(error) });
    }
  },

  updateKeybind: async (name, accelerator) => {
    try {
      await settingsCommands.setKeybind(name, accelerator);
      set((state) => ({ keybinds: { ...state.keybinds, [name]: accelerator } }));
    } catch (error) {
      set({ error: errorText(error) });
    }
  },
}));
