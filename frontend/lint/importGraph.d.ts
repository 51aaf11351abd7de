export function importsOf(file: string, text: string, exists: (file: string) => boolean): string[];
export function sourceFiles(root: string, dir?: string): string[];
export function importGraph(root: string): Map<string, string[]>;
export function findCycle(graph: Map<string, string[]>): string[] | null;
export function circleParts(graph: Map<string, string[]>): Map<string, string>;
