import { Link } from "../components";
import { useController } from "../context";
import { kRoutes } from "../router";

export function PageHeader() {
  const [controller, state] = useController();
  const owner = state.seat?.owner;
  return (
    <header class="topbar">
      <Link href={kRoutes.home} class="logo">
        Zelto
      </Link>
      <nav>
        <Link href={kRoutes.results}>Past exams</Link>
        {owner && (
          <span class="muted who" title={owner.username}>
            {owner.username}
          </span>
        )}
        <button type="button" class="button small" onClick={() => void controller.signOut()}>
          Sign out
        </button>
      </nav>
    </header>
  );
}
