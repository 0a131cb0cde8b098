// Opens a vault file in its default application through the opener plug-in.
import { invoke } from '../services/ipc';

export function openInSystemApp(path: string): Promise<unknown> {
  return invoke('plugin:opener|open_path', { path });
}
