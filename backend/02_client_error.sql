-- The error reports the program sends once a machine is signed in.
--
-- A signed-in machine may add rows and nothing else: it cannot read, change or
-- delete any report, its own included. The texts are limited to what the
-- program sends at most (it clips them to these lengths; it counts UTF-16
-- units, which are never fewer than the characters counted here). Who sent a
-- row and when it arrived are filled in here and cannot be given by the sender.
--
-- Every cabin computer stores a machine password, so one that leaks must not
-- be able to fill the table for the whole fleet: a machine adds at most 100
-- reports an hour, and the next is refused with HTTP 429 (the program keeps
-- its own log of a report the backend refused). To change the number, change
-- hourly_limit below and apply the file again.
begin;

create table if not exists public.client_error (
    id bigint generated always as identity primary key,
    application text not null
        constraint client_error_application_length check (char_length(application) <= 100),
    build bigint,
    platform text not null
        constraint client_error_platform_length check (char_length(platform) <= 100),
    context text not null
        constraint client_error_context_length check (char_length(context) <= 100),
    occurred_at timestamptz not null,
    fingerprint text not null
        constraint client_error_fingerprint_length check (char_length(fingerprint) <= 300),
    message text not null
        constraint client_error_message_length check (char_length(message) <= 2000),
    stack text not null
        constraint client_error_stack_length check (char_length(stack) <= 8000),
    -- The machine account that sent the report.
    user_id uuid not null default auth.uid(),
    received_at timestamptz not null default now()
);

create index if not exists client_error_received_at on public.client_error (received_at);
create index if not exists client_error_user_received_at on public.client_error (user_id, received_at);

create or replace function public.client_error_within_hourly_limit() returns trigger
    language plpgsql
    security definer
    set search_path to ''
as $$
declare
    hourly_limit constant integer := 100;
    recent integer;
begin
    -- One machine's requests in a row, so that concurrent ones cannot all
    -- count the same rows and slip past the limit together.
    perform pg_advisory_xact_lock(hashtextextended('client_error ' || new.user_id::text, 0));
    select count(*) into recent
    from public.client_error
    where user_id = new.user_id and received_at > now() - interval '1 hour';
    if recent >= hourly_limit then
        -- The REST service answers an SQLSTATE "PTxyz" with HTTP status xyz.
        raise exception using
            errcode = 'PT429',
            message = 'Too many error reports from this machine',
            detail = format('At most %s reports an hour are kept per machine', hourly_limit);
    end if;
    return new;
end
$$;
revoke all on function public.client_error_within_hourly_limit() from public, anon, authenticated, service_role;

drop trigger if exists client_error_within_hourly_limit on public.client_error;
create trigger client_error_within_hourly_limit
    before insert on public.client_error
    for each row execute function public.client_error_within_hourly_limit();

revoke all on public.client_error from anon, authenticated, service_role;
-- Only the columns the program sends: user_id and received_at keep their defaults.
grant insert (application, build, platform, context, occurred_at, fingerprint, message, stack)
    on public.client_error to authenticated;
grant select, delete on public.client_error to service_role;

alter table public.client_error enable row level security;

drop policy if exists "Signed-in machines add their own error reports" on public.client_error;
create policy "Signed-in machines add their own error reports" on public.client_error
    for insert to authenticated with check (user_id = (select auth.uid()));

commit;
