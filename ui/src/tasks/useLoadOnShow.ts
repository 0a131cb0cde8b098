// Every task view reads the lists again each time it is shown, and when the
// vault it reads from becomes known or changes while it is on screen.
import { useEffect } from 'react';
import { useGtdStore } from './gtdStore';

export function useLoadOnShow() {
  const vaultPath = useGtdStore((s) => s.vaultPath);
  const useMockData = useGtdStore((s) => s.useMockData);
  useEffect(() => {
    void useGtdStore.getState().loadData();
  }, [vaultPath, useMockData]);
}
