// A fenced code block with its language and a button that copies the code.
import { Check, Copy } from "lucide-react";
import { useContext } from "react";
import { useCopiedFlag } from "../clipboard/useCopiedFlag";
import { capCombiningMarks } from "../textShaping/textShaping";
import { CodeCopyLabelsContext, CodePieceContext } from "./markdownContexts";

export interface CodeBlockProps {
  code: string;
  language: string;
}

/** A block of code; a very long block is shown in pieces, of which the first has the bar and copies the whole. */
export function CodeBlock({ code, language }: CodeBlockProps) {
  const { copyLabel, copiedLabel } = useContext(CodeCopyLabelsContext);
  const piece = useContext(CodePieceContext);
  const { copied, copy } = useCopiedFlag();
  const label = copied ? copiedLabel : copyLabel;
  const pieceClass = `${piece.continued ? " message-code-block-continued" : ""}${piece.continues ? " message-code-block-continues" : ""}`;
  return (
    <div className={`message-code-block${pieceClass}`}>
      {!piece.continued && (
        <div className="message-code-block-chrome qm-header-bar">
          <span className="message-code-block-lang">{language}</span>
          <button type="button" className="message-code-block-copy" title={label} aria-label={label} onClick={() => void copy(piece.wholeCode ?? code)}>
            {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
            <span>{label}</span>
          </button>
        </div>
      )}
      {/* It scrolls sideways with a long line: the keyboard reaches it. */}
      <pre tabIndex={0}>
        <code className={language ? `language-${language}` : undefined}>{capCombiningMarks(code)}</code>
      </pre>
    </div>
  );
}
