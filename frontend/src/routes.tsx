import { Navigate, type RouteObject } from "react-router-dom";
import { MainLayout } from "@/layouts/MainLayout";
import { SettingsLayout } from "@/layouts/SettingsLayout";
import { History } from "@/pages/History";
import { MusicView } from "@/pages/MusicView";
import { SettingsAbout } from "@/pages/settings/SettingsAbout";
import { SettingsAppearance } from "@/pages/settings/SettingsAppearance";
import { SettingsKeyboard } from "@/pages/settings/SettingsKeyboard";
import { SettingsPermissions } from "@/pages/settings/SettingsPermissions";

export const routes: RouteObject[] = [
  {
    path: "/",
    element: <MainLayout />,
    children: [
      { index: true, element: <Navigate to="/music" replace /> },
      { path: "music", element: <MusicView /> },
      { path: "history", element: <History /> },
      {
        path: "settings",
        element: <SettingsLayout />,
        children: [
          { index: true, element: <Navigate to="appearance" replace /> },
          { path: "appearance", element: <SettingsAppearance /> },
          { path: "keyboard", element: <SettingsKeyboard /> },
          { path: "permissions", element: <SettingsPermissions /> },
          { path: "about", element: <SettingsAbout /> },
        ],
      },
    ],
  },
  // Any other path (page code may send the window anywhere on the origin) shows the music screen,
  // and the address says so.
  { path: "*", element: <Navigate to="/music" replace /> },
];
